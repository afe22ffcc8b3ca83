#pragma once
#include <cstdint>
#include <string>

// Text burnt into a luma plane with an 8 x 8 font scaled four times: lines
// 32 rows high, characters 32 pixels wide, set bits 255 and clear bits 0.
void drawOverlayText(uint8_t* luma, int lumaStride, int width, int height, int line,
                     int shiftPixels, const std::string& text);
// The pre-roll overlay for picture count N: "Frame N" (moving right by N mod
// 60 pixels), "Time N/60", an empty line and "Server 0".
void drawPictureOverlay(uint8_t* luma, int lumaStride, int width, int height, int32_t pictures);
// The 8 rows of a character's glyph (bit 0 the leftmost pixel); characters
// outside 32..127 give the space.
const uint8_t* overlayGlyph(char c);
