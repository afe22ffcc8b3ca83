#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The 1280 x 720 canvas every output draws into, the channel each output
// shows, drawing a source picture into a canvas, and the test card.

constexpr int CHANNEL_BLACK = 0;
constexpr int CHANNEL_PLAYER = 1;
constexpr int INPUT_CHANNEL_VLC_1 = 2;
constexpr int INPUT_CHANNEL_VLC_2 = 3;
constexpr int INPUT_CHANNEL_VLC_3 = 4;
constexpr int CHANNEL_WEB = 5;
constexpr int INPUT_CHANNEL_CHROME_1 = 6;

constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 720;
constexpr int kCanvasRowBytes = kCanvasWidth * 3;
constexpr int kCanvasBytes = kCanvasRowBytes * kCanvasHeight;  // 2,764,800

// Picture layout codes of frame slots.
constexpr int kLayoutRGB = 2;
constexpr int kLayoutBGR = 3;
constexpr int kLayoutRGBA = 28;

constexpr const char* kTestCardPath = "ssaverbg.png";

// Draws SOURCE (WIDTH x HEIGHT in LAYOUT) into the bottom-up BGR CANVAS at
// (x, y), centred and cropped to the canvas; FLIP takes a top-down source;
// UNPADDED rows have no 4-byte padding.
void drawPicture(uint8_t* canvas, int x, int y, const uint8_t* source, int width, int height,
                 int layout, int canvasHeight, bool flip, bool unpadded);
// Bytes of one source row of WIDTH pixels in LAYOUT.
size_t sourceRowBytes(int width, int layout, bool unpadded);

// Test card: 1280 x 720 luminance bytes, row 0 at the top; all zero until
// loadScreensaverPictures found "ssaverbg.png".
void loadScreensaverPictures();
const uint8_t* testCardLuma();
bool loadTestCard(const std::string& path);
