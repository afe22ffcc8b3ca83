#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The canvas is planar YUV 4:2:0 (I420), top row first, BT.709 limited
// range: the Y plane, then U, then V, each plane's rows packed.
constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 720;
constexpr int kCanvasChromaWidth = kCanvasWidth / 2;
constexpr int kCanvasChromaHeight = kCanvasHeight / 2;
constexpr int kCanvasLumaBytes = kCanvasWidth * kCanvasHeight;
constexpr int kCanvasChromaBytes = kCanvasChromaWidth * kCanvasChromaHeight;
constexpr int kCanvasBytes = kCanvasLumaBytes + 2 * kCanvasChromaBytes;  // 1,382,400
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

// Picture layout codes of frame slots. Every slot holds I420; the capture
// sinks convert their RGB layouts when they store a picture.
constexpr int kLayoutI420 = 0;
constexpr int kLayoutRGB = 2;
constexpr int kLayoutBGR = 3;
constexpr int kLayoutRGBA = 28;

constexpr const char* kTestCardPath = "ssaverbg.png";

// Bytes of a packed I420 picture of WIDTH x HEIGHT: chroma planes of
// (WIDTH + 1) / 2 x (HEIGHT + 1) / 2 (0 for an empty size).
size_t i420Bytes(int width, int height);
// Paints the whole canvas black (inline: the frame clock's canvases use it
// without the rest of media).
inline void clearCanvas(uint8_t* canvas) {
  if (canvas == nullptr) return;
  std::memset(canvas, kBlackLuma, kCanvasLumaBytes);
  std::memset(canvas + kCanvasLumaBytes, kNeutralChroma, 2 * kCanvasChromaBytes);
}
// Draws the packed I420 SOURCE (WIDTH x HEIGHT) centred into CANVAS; a
// larger picture keeps its middle. Offsets are even, so the chroma of an
// odd-sized picture lands on its own luma. What the picture does not cover
// is left as it was.
void drawPicture(uint8_t* canvas, const uint8_t* source, int width, int height);
// The test card into the whole canvas (black until it was loaded).
void drawTestCard(uint8_t* canvas);
// A full-range grey level as BT.709 limited-range luma.
uint8_t limitedLuma(uint8_t grey);

// Test card: 1280 x 720 luminance bytes, row 0 at the top; all zero until
// loadScreensaverPictures found "ssaverbg.png".
void loadScreensaverPictures();
const uint8_t* testCardLuma();
bool loadTestCard(const std::string& path);
