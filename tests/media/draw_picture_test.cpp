/*
 * Draws generated pictures onto a 1280 x 720 canvas and checks chosen canvas pixels against the
 * source pixels that should land there. Because a source pixel's colour encodes its own column and
 * row, a wrong offset, flip, stride or byte order shows up as a wrong colour. A table of cases
 * gives each picture's shape and its probes, and one loop builds the source, draws it and
 * compares. Further tests cover calls that must draw nothing and the loading of the test card as
 * one brightness byte per pixel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "canvas_pixels.h"
#include "media/canvas.h"

namespace {

// Source pixel (c, r) carries its own coordinates: blue = c low byte, green =
// r low byte, red = the high bits of both. Stored in LAYOUT's byte order.
using canvas_pixels::Pixel;

// The low four bits of red take bits 8 to 11 of the column, the high four those of the row. Pixel
// (1279, 719), or (0x4FF, 0x2CF), is blue 0xFF, green 0xCF, red 0x24.
Pixel pixelAt(int c, int r) {
  return {static_cast<uint8_t>(c & 0xff), static_cast<uint8_t>(r & 0xff),
          static_cast<uint8_t>(((c >> 8) & 0xf) | (((r >> 8) & 0xf) << 4))};
}

// Padding rounds a row up to a multiple of 4 bytes: 1001 pixels take 3003 bytes and are stored in
// 3004. RGBA rows are multiples of 4 already.
size_t rowBytes(int width, int layout, bool padded) {
  size_t row = static_cast<size_t>(width) * (layout == kLayoutRGBA ? 4 : 3);
  if (padded && layout != kLayoutRGBA) row = (row + 3) & ~size_t{3};
  return row;
}

std::vector<uint8_t> makeSource(int width, int height, int layout, bool padded) {
  const size_t stride = rowBytes(width, layout, padded);
  // Padding bytes keep the 0xAB fill, so a draw that misjudges the stride brings wrong colours
  // into the probed pixels.
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), 0xAB);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      Pixel p = pixelAt(c, r);
      uint8_t* at = &bytes[static_cast<size_t>(r) * stride +
                           static_cast<size_t>(c) * (layout == kLayoutRGBA ? 4 : 3)];
      if (layout == kLayoutBGR) {
        at[0] = p.b, at[1] = p.g, at[2] = p.r;
      } else {
        at[0] = p.r, at[1] = p.g, at[2] = p.b;
        // The alpha byte has a value of its own; taken for a colour, it would spoil the
        // comparison.
        if (layout == kLayoutRGBA) at[3] = 0x7F;
      }
    }
  return bytes;
}

using canvas_pixels::canvasAt;
using canvas_pixels::kBlack;

struct Probe {
  int x, row;        // canvas position (row 0 at the bottom)
  int srcC, srcR;    // expected source pixel; -1: border (black)
};

struct DrawCase {
  const char* name;
  int width, height, layout;
  bool flip, unpadded;
  std::vector<Probe> probes;
};

TEST(DrawPictureTest, PlacesCropsFlipsAndReordersPictures) {
  // Offsets are half the size difference: (1280 - 1024) / 2 = 128 columns, (720 - 600) / 2 = 60
  // rows, and for 1920 columns the first 320 are cut. With an odd difference the left border gets
  // the smaller half, 139 of 279, but the bottom band the larger, 359 of 717. Flipped, source row
  // 0 lands on canvas row 719 - 93 = 626.
  const std::vector<DrawCase> cases = {
      {"1280 x 720 bottom-up BGR fills the canvas", 1280, 720, kLayoutBGR, false, false,
       {{0, 0, 0, 0}, {1279, 719, 1279, 719}, {640, 300, 640, 300}}},
      {"1024 x 600 is centred with 128-pixel sides and 60-row bands", 1024, 600, kLayoutBGR,
       false, false,
       {{127, 300, -1, -1}, {128, 300, 0, 240}, {1151, 300, 1023, 240}, {1152, 300, -1, -1},
        {500, 59, -1, -1}, {500, 60, 372, 0}, {500, 659, 372, 599}, {500, 660, -1, -1}}},
      {"1920-wide RGBA keeps its middle 1280 columns on every row", 1920, 720, kLayoutRGBA,
       false, false, {{0, 0, 320, 0}, {1279, 0, 1599, 0}, {0, 719, 320, 719}}},
      {"a top-down RGB player picture is turned upside down and reordered", 1280, 534,
       kLayoutRGB, true, true,
       {{10, 719 - 93, 10, 0}, {10, 93, 10, 533}, {10, 92, -1, -1}, {10, 719 - 92, -1, -1}}},
      {"padded rows of an odd width are stepped over", 1001, 3, kLayoutBGR, false, false,
       {{139, 361, 0, 2}, {139 + 1000, 359, 1000, 0}, {139, 358, -1, -1}}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh zeroed canvas for each case keeps one picture's pixels out of the next one's black
    // borders.
    std::vector<uint8_t> canvas(kCanvasBytes, 0);
    std::vector<uint8_t> source = makeSource(c.width, c.height, c.layout, !c.unpadded);
    drawPicture(canvas.data(), 0, 0, source.data(), c.width, c.height, c.layout, kCanvasHeight,
                c.flip, c.unpadded);
    for (const Probe& p : c.probes) {
      Pixel want = p.srcC < 0 ? kBlack : pixelAt(p.srcC, p.srcR);
      EXPECT_EQ(canvasAt(canvas, p.x, p.row), want) << "at " << p.x << "," << p.row;
    }
  }
}

TEST(DrawPictureTest, UnknownLayoutsAndNegativePositionsDrawNothing) {
  std::vector<uint8_t> canvas(kCanvasBytes, 0);
  std::vector<uint8_t> source = makeSource(64, 64, kLayoutBGR, true);
  drawPicture(canvas.data(), 0, 0, source.data(), 64, 64, 7, kCanvasHeight, false, false);
  drawPicture(canvas.data(), -1, 0, source.data(), 64, 64, kLayoutBGR, kCanvasHeight, false, false);
  // Zero bytes throughout mean that neither the unknown layout 7 nor the negative x left a mark.
  EXPECT_EQ(std::count(canvas.begin(), canvas.end(), 0), static_cast<long>(canvas.size()));
}

TEST(TestCardTest, TheGeneratedCardLoadsAsBrightnessAndAMissingOneStaysBlack) {
  // The missing file is tried first, because the black check reads the same brightness buffer that
  // the real card fills afterwards.
  ASSERT_FALSE(loadTestCard("/nonexistent/ssaverbg.png"));
  // The index is 409600, the first pixel of row 320.
  EXPECT_EQ(testCardLuma()[640 * 1280 / 2], 0);
  ASSERT_TRUE(loadTestCard(std::string(MORVEXT_PROGRAM_DIR) + "/" + kTestCardPath));
  const uint8_t* luma = testCardLuma();
  // The grey steps run from black to white left to right (rows 440..539).
  EXPECT_LT(luma[490 * 1280 + 200], 16);
  // Column 1080 of row 490 lies near the white end of the steps.
  EXPECT_GT(luma[490 * 1280 + 1080], 240);
  // The background is dark grey.
  EXPECT_NEAR(luma[20 * 1280 + 40], 0x40, 8);
}

}  // namespace
