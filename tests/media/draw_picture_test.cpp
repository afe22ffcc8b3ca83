/*
 * Checks how pictures of various sizes land on the 1280 x 720 canvas, and how the test card is
 * loaded and drawn. Synthetic I420 sources carry samples computed from their position, so a canvas
 * pixel can be traced back to the source pixel it should show. A table of sizes and probes drives
 * the placement test, which draws each source on a freshly cleared canvas. The other tests cover
 * input that must leave the canvas untouched and the card's grey levels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "canvas_pixels.h"
#include "media/canvas.h"

namespace {

using canvas_pixels::canvasAt;
using canvas_pixels::kBlack;
using canvas_pixels::Pixel;

// Source sample values that tell their position apart.
uint8_t lumaAt(int c, int r) { return static_cast<uint8_t>(c * 7 + r * 13); }
// At (0, 0) luma, U and V are 0, 1 and 2, so swapped planes show even in the corner.
uint8_t uAt(int c, int r) { return static_cast<uint8_t>(c * 5 + r * 3 + 1); }
uint8_t vAt(int c, int r) { return static_cast<uint8_t>(c * 11 + r + 2); }

std::vector<uint8_t> makeSource(int width, int height) {
  // Chroma sizes round up so that an odd last column or row has samples too: 1023 x 3 gets 512 x 2
  // chroma.
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  std::vector<uint8_t> bytes(i420Bytes(width, height));
  uint8_t* u = bytes.data() + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) bytes[static_cast<size_t>(r) * width + c] = lumaAt(c, r);
  for (int r = 0; r < ch; ++r)
    for (int c = 0; c < cw; ++c) {
      u[static_cast<size_t>(r) * cw + c] = uAt(c, r);
      v[static_cast<size_t>(r) * cw + c] = vAt(c, r);
    }
  return bytes;
}

// What the source's pixel (c, r) looks like: its luma and its block's chroma.
Pixel sourcePixel(int c, int r) { return {lumaAt(c, r), uAt(c / 2, r / 2), vAt(c / 2, r / 2)}; }

// Both kinds are negative so that they can't be mistaken for a source column; srcR is ignored with
// them.
constexpr int kBorder = -1;      // black
constexpr int kLumaBorder = -2;  // black luma, the chroma of the picture's last block

struct Probe {
  int x, row;      // canvas position, row 0 at the top
  int srcC, srcR;  // the source pixel expected there, or a border kind
};

struct DrawCase {
  const char* name;
  int width, height;
  std::vector<Probe> probes;
};

TEST(DrawPictureTest, CentresCropsAndKeepsChromaOnItsLuma) {
  // Expected positions come from halving the spare space and rounding down to even, as a chroma
  // sample covers two columns and two rows. For height 533, (720 - 533) / 2 gives 93, hence row
  // 92; for 1920 x 1080 the crop starts at (320, 180).
  const std::vector<DrawCase> cases = {
      {"1280 x 720 fills the canvas", 1280, 720,
       {{0, 0, 0, 0}, {1279, 719, 1279, 719}, {641, 301, 641, 301}}},
      {"1024 x 600 is centred with 128-pixel sides and 60-row bands", 1024, 600,
       {{127, 300, kBorder, 0}, {128, 300, 0, 240}, {1151, 300, 1023, 240},
        {1152, 300, kBorder, 0}, {500, 59, kBorder, 0}, {500, 60, 372, 0},
        {501, 659, 373, 599}, {500, 660, kBorder, 0}}},
      {"1024 x 533 starts on an even row (92, not 93) and keeps its last chroma row", 1024, 533,
       {{128, 91, kBorder, 0}, {128, 92, 0, 0}, {129, 93, 1, 1}, {300, 624, 172, 532},
        {300, 626, kBorder, 0}}},
      {"1280 x 719 leaves the bottom luma row black", 1280, 719,
       {{0, 0, 0, 0}, {77, 718, 77, 718}, {77, 719, kLumaBorder, 0}}},
      {"1023 x 3 is centred at an even column with its odd last column", 1023, 3,
       {{127, 358, kBorder, 0}, {128, 358, 0, 0}, {1150, 360, 1022, 2},
        {1151, 359, kLumaBorder, 0}}},
      {"1920 x 1080 keeps its middle", 1920, 1080,
       {{0, 0, 320, 180}, {1279, 719, 1599, 899}, {641, 361, 961, 541}}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> canvas(kCanvasBytes);
    clearCanvas(canvas.data());
    std::vector<uint8_t> source = makeSource(c.width, c.height);
    drawPicture(canvas.data(), source.data(), c.width, c.height);
    for (const Probe& p : c.probes) {
      const Pixel got = canvasAt(canvas, p.x, p.row);
      // The chroma sample here is shared with the picture's odd last column or row, so only luma
      // can be black.
      if (p.srcC == kLumaBorder) {
        EXPECT_EQ(got.y, kBlackLuma) << "at " << p.x << "," << p.row;
        continue;
      }
      // Comparing whole pixels makes a border fail if its chroma is tinted, even where its luma is
      // black.
      const Pixel want = p.srcC == kBorder ? kBlack : sourcePixel(p.srcC, p.srcR);
      EXPECT_EQ(got, want) << "at " << p.x << "," << p.row;
    }
  }
}

TEST(DrawPictureTest, EmptyPicturesDrawNothing) {
  std::vector<uint8_t> canvas(kCanvasBytes);
  clearCanvas(canvas.data());
  const std::vector<uint8_t> black = canvas;
  // The buffer is a valid 64 x 64 picture, so in the first two calls only the dimension is bad.
  std::vector<uint8_t> source = makeSource(64, 64);
  drawPicture(canvas.data(), source.data(), 0, 64);
  drawPicture(canvas.data(), source.data(), 64, -1);
  drawPicture(canvas.data(), nullptr, 64, 64);
  EXPECT_TRUE(canvas == black);
}

TEST(TestCardTest, TheGeneratedCardLoadsAsBrightnessAndAMissingOneStaysBlack) {
  ASSERT_FALSE(loadTestCard("/nonexistent/ssaverbg.png"));
  // The index is column 0 of row 320. This is checked before the successful load fills the luma.
  EXPECT_EQ(testCardLuma()[640 * 1280 / 2], 0);
  ASSERT_TRUE(loadTestCard(std::string(MORVEXT_PROGRAM_DIR) + "/" + kTestCardPath));
  const uint8_t* luma = testCardLuma();
  // The grey steps run from black to white left to right (rows 440..539).
  EXPECT_LT(luma[490 * 1280 + 200], 16);
  EXPECT_GT(luma[490 * 1280 + 1080], 240);
  // The background is dark grey.
  EXPECT_NEAR(luma[20 * 1280 + 40], 0x40, 8);

  // On the canvas: the same greys in limited range, no colour.
  std::vector<uint8_t> canvas(kCanvasBytes, 0);
  drawTestCard(canvas.data());
  EXPECT_EQ(canvas[490 * 1280 + 200], limitedLuma(luma[490 * 1280 + 200]));
  EXPECT_EQ(canvas[490 * 1280 + 1080], limitedLuma(luma[490 * 1280 + 1080]));
  EXPECT_EQ(limitedLuma(0), 16);
  EXPECT_EQ(limitedLuma(255), 235);
  // The range runs through both chroma planes, U and V.
  EXPECT_TRUE(std::all_of(canvas.begin() + kCanvasLumaBytes, canvas.end(),
                          [](uint8_t c) { return c == kNeutralChroma; }));
}

}  // namespace
