/*
 * Checks an RGB to I420 converter against BT.709 limited-range values worked out independently of
 * it. The first test paints two flat colours, converts them and turns single luma and chroma
 * samples back to RGB; the second compares noise with a floating-point formula; the third passes
 * arguments that must be refused. The output buffer holds the Y plane, then U, then V, with no
 * padding between rows or planes, and the index sums in both picture tests rest on that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "canvas_pixels.h"
#include "media/canvas.h"
#include "media/rgb_to_i420.h"

namespace {

using canvas_pixels::Rgb;

struct Colour {
  const char* name;
  uint8_t r, g, b;
  int y;  // BT.709 limited-range luma
};

// The last column is 16 plus 219 times the channel's weight, rounded: red gives 16 + 0.2126 * 219
// = 62.56, so 63.
constexpr Colour kColours[] = {
    {"red", 255, 0, 0, 63},        {"green", 0, 255, 0, 173}, {"blue", 0, 0, 255, 32},
    {"white", 255, 255, 255, 235}, {"black", 0, 0, 0, 16},
};

// A picture of WIDTH x HEIGHT in LAYOUT, TOP in its upper half and BOTTOM in
// its lower half, rows as the sinks receive them (bottom row first).
std::vector<uint8_t> bottomUpPicture(int layout, int width, int height, const Colour& top,
                                     const Colour& bottom, size_t stride) {
  const int step = layout == kLayoutRGBA ? 4 : 3;
  // The filler stays in the padding at the end of each row, so a converter that stepped by width
  // instead of stride would pick up 0xEE as colour.
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), 0xEE);
  for (int row = 0; row < height; ++row) {
    // An odd height gives its extra row to the top colour: of 37 rows, 0 to 17 are bottom and 18
    // to 36 are top.
    const Colour& c = row < height / 2 ? bottom : top;  // row 0 is the bottom
    for (int x = 0; x < width; ++x) {
      uint8_t* at = &bytes[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * step];
      if (layout == kLayoutBGR) {
        at[0] = c.b, at[1] = c.g, at[2] = c.r;
      } else {
        at[0] = c.r, at[1] = c.g, at[2] = c.b;
        // Alpha is zero because the expected colours take no account of it; a converter that
        // blended by alpha would fail here.
        if (layout == kLayoutRGBA) at[3] = 0;
      }
    }
  }
  return bytes;
}

bool within(Rgb got, const Colour& want, int levels) {
  return std::abs(got.r - want.r) <= levels && std::abs(got.g - want.g) <= levels &&
         std::abs(got.b - want.b) <= levels;
}

TEST(RgbToI420Test, PureColoursRoundTripWithinTwoLevelsInEveryLayoutAndStayUpright) {
  struct Case {
    int layout, width, height;
    size_t stride;
  } cases[] = {
      {kLayoutRGBA, 1280, 720, 1280 * 4},
      {kLayoutBGR, 1001, 37, (1001 * 3 + 3) & ~size_t{3}},  // padded rows, odd sizes
      {kLayoutRGB, 64, 16, 64 * 3},
  };
  // One converter serves all the cases, so anything it kept from one layout or size would show in
  // the next.
  RgbToI420 converter;
  for (const Case& c : cases) {
    for (const Colour& top : kColours) {
      // Two places further on, wrapping at five, never pairs a colour with itself: red stands over
      // blue, black over green.
      const Colour& bottom = kColours[(&top - kColours + 2) % 5];
      SCOPED_TRACE(std::string(top.name) + " over " + bottom.name + " layout " +
                   std::to_string(c.layout) + " width " + std::to_string(c.width));
      const auto source = bottomUpPicture(c.layout, c.width, c.height, top, bottom, c.stride);
      std::vector<uint8_t> picture(i420Bytes(c.width, c.height));
      ASSERT_TRUE(converter.convert(source.data(), c.stride, true, c.layout, c.width, c.height,
                                    picture.data()));
      // Probe inside each half, away from the blocks where the halves meet.
      const size_t luma = static_cast<size_t>(c.width) * c.height;
      // Chroma sizes round up, so 1001 x 37 has 501 x 19 chroma samples and V starts 9519 bytes
      // after U.
      const int cw = (c.width + 1) / 2;
      const size_t chroma = static_cast<size_t>(cw) * ((c.height + 1) / 2);
      for (const auto& [row, colour] : {std::pair{1, &top}, std::pair{c.height - 2, &bottom}}) {
        // The last column tests the edge: at width 1001 it is x = 1000, whose chroma sample 500
        // covers a single source column.
        const int x = c.width - 1;
        const size_t at = static_cast<size_t>(row / 2) * cw + x / 2;
        const canvas_pixels::Pixel pixel{picture[static_cast<size_t>(row) * c.width + x],
                                         picture[luma + at], picture[luma + chroma + at]};
        EXPECT_NEAR(pixel.y, colour->y, 1) << colour->name;
        const Rgb back = canvas_pixels::rgbOf(pixel);
        EXPECT_TRUE(within(back, *colour, 2))
            << colour->name << " came back as " << back.r << "," << back.g << "," << back.b;
      }
    }
  }
}

// The exact BT.709 limited-range value of a full-range RGB average.
struct Exact {
  double y, u, v;
};
// Chroma is the scaled distance of blue or red from luma, so any grey gives 128 and pure blue
// reaches 128 + 112 = 240 in u.
Exact exactOf(double r, double g, double b) {
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double y = kr * r + kg * g + kb * b;
  return {16 + y * 219 / 255, 128 + (b - y) / (2 * (1 - kb)) * 224 / 255,
          128 + (r - y) / (2 * (1 - kr)) * 224 / 255};
}

// Every pixel of a picture of noise: luma per pixel, chroma of each 2 x 2
// block's average, within one level of the exact values. Widths that are
// and are not a multiple of the converter's steps.
TEST(RgbToI420Test, RgbaPicturesMatchTheExactConversionWithinOneLevel) {
  // The fixed seed makes the noise, and so any failure, the same on every run.
  std::mt19937 noise(7);
  RgbToI420 converter;
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{70, 6}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> source(stride * height);
    for (uint8_t& byte : source) byte = static_cast<uint8_t>(noise());
    std::vector<uint8_t> picture(i420Bytes(width, height));
    ASSERT_TRUE(
        converter.convert(source.data(), stride, true, kLayoutRGBA, width, height, picture.data()));
    // Row R of the picture is row HEIGHT - 1 - R of the bottom-up source.
    auto pixel = [&](int row, int x) {
      return &source[static_cast<size_t>(height - 1 - row) * stride + static_cast<size_t>(x) * 4];
    };
    // Only the largest errors are kept and checked once per picture, so a bad conversion gives one
    // failure instead of one per pixel.
    double worstY = 0, worstChroma = 0;
    for (int row = 0; row < height; ++row) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = pixel(row, x);
        const double want = exactOf(p[0], p[1], p[2]).y;
        worstY = std::max(worstY, std::abs(picture[static_cast<size_t>(row) * width + x] - want));
      }
    }
    const size_t luma = static_cast<size_t>(width) * height;
    // Both sizes are even, so halving loses nothing and each chroma plane is a quarter of the
    // luma: 105 of 420 bytes at 70 x 6.
    const int cw = width / 2;
    for (int row = 0; row < height / 2; ++row) {
      for (int x = 0; x < cw; ++x) {
        double r = 0, g = 0, b = 0;
        for (const auto& [dy, dx] :
             {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
          const uint8_t* p = pixel(2 * row + dy, 2 * x + dx);
          r += p[0] / 4.0, g += p[1] / 4.0, b += p[2] / 4.0;
        }
        const Exact want = exactOf(r, g, b);
        const size_t at = static_cast<size_t>(row) * cw + x;
        worstChroma = std::max({worstChroma, std::abs(picture[luma + at] - want.u),
                                std::abs(picture[luma + luma / 4 + at] - want.v)});
      }
    }
    EXPECT_LE(worstY, 1.0);
    EXPECT_LE(worstChroma, 1.0);
  }
}

TEST(RgbToI420Test, UnknownLayoutsAndShortRowsAreRefused) {
  RgbToI420 converter;
  // The buffers fit a 64 x 4 RGBA picture, so each call has one bad argument: the layout, rows of
  // 192 bytes where 256 are needed, or a width of zero.
  std::vector<uint8_t> source(64 * 4 * 4), picture(i420Bytes(64, 4));
  EXPECT_FALSE(converter.convert(source.data(), 64 * 4, false, 7, 64, 4, picture.data()));
  EXPECT_FALSE(converter.convert(source.data(), 64 * 3, false, kLayoutRGBA, 64, 4, picture.data()));
  EXPECT_FALSE(converter.convert(source.data(), 64 * 4, false, kLayoutRGBA, 0, 4, picture.data()));
}

}  // namespace
