#include <gtest/gtest.h>

#include <cstdlib>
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

constexpr Colour kColours[] = {
    {"red", 255, 0, 0, 63},     {"green", 0, 255, 0, 173}, {"blue", 0, 0, 255, 32},
    {"white", 255, 255, 255, 235}, {"black", 0, 0, 0, 16},
};

// A picture of WIDTH x HEIGHT in LAYOUT, TOP in its upper half and BOTTOM in
// its lower half, rows as the sinks receive them (bottom row first).
std::vector<uint8_t> bottomUpPicture(int layout, int width, int height, const Colour& top,
                                     const Colour& bottom, size_t stride) {
  const int step = layout == kLayoutRGBA ? 4 : 3;
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), 0xEE);
  for (int row = 0; row < height; ++row) {
    const Colour& c = row < height / 2 ? bottom : top;  // row 0 is the bottom
    for (int x = 0; x < width; ++x) {
      uint8_t* at = &bytes[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * step];
      if (layout == kLayoutBGR) {
        at[0] = c.b, at[1] = c.g, at[2] = c.r;
      } else {
        at[0] = c.r, at[1] = c.g, at[2] = c.b;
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
  RgbToI420 converter;
  for (const Case& c : cases) {
    for (const Colour& top : kColours) {
      const Colour& bottom = kColours[(&top - kColours + 2) % 5];
      SCOPED_TRACE(std::string(top.name) + " over " + bottom.name + " layout " +
                   std::to_string(c.layout) + " width " + std::to_string(c.width));
      const auto source = bottomUpPicture(c.layout, c.width, c.height, top, bottom, c.stride);
      std::vector<uint8_t> picture(i420Bytes(c.width, c.height));
      ASSERT_TRUE(converter.convert(source.data(), c.stride, true, c.layout, c.width, c.height,
                                    picture.data()));
      // Probe inside each half, away from the blocks where the halves meet.
      const size_t luma = static_cast<size_t>(c.width) * c.height;
      const int cw = (c.width + 1) / 2;
      const size_t chroma = static_cast<size_t>(cw) * ((c.height + 1) / 2);
      for (const auto& [row, colour] : {std::pair{1, &top}, std::pair{c.height - 2, &bottom}}) {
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

TEST(RgbToI420Test, UnknownLayoutsAndShortRowsAreRefused) {
  RgbToI420 converter;
  std::vector<uint8_t> source(64 * 4 * 4), picture(i420Bytes(64, 4));
  EXPECT_FALSE(converter.convert(source.data(), 64 * 4, false, 7, 64, 4, picture.data()));
  EXPECT_FALSE(converter.convert(source.data(), 64 * 3, false, kLayoutRGBA, 64, 4, picture.data()));
  EXPECT_FALSE(converter.convert(source.data(), 64 * 4, false, kLayoutRGBA, 0, 4, picture.data()));
}

}  // namespace
