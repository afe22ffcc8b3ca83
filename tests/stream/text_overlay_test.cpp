#include "stream/text_overlay.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint8_t kUntouched = 77;

// The value the 4 x 4 block of glyph pixel (gx, gy) of character C must have.
uint8_t glyphValue(char c, int gx, int gy) { return (overlayGlyph(c)[gy] >> gx) & 1 ? 255 : 0; }

TEST(TextOverlay, GlyphPixelsBecomeFourByFourBlocksAtTheShift) {
  std::vector<uint8_t> luma(kWidth * kHeight, kUntouched);
  drawOverlayText(luma.data(), kWidth, kWidth, kHeight, 2, 5, "I");
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(luma[(64 + y) * kWidth + 5 + x], glyphValue('I', x / 4, y / 4)) << x << "," << y;
    }
  }
  EXPECT_EQ(luma[64 * kWidth + 4], kUntouched);        // left of the shift
  EXPECT_EQ(luma[63 * kWidth + 10], kUntouched);       // line 1
  EXPECT_EQ(luma[96 * kWidth + 10], kUntouched);       // line 3
  EXPECT_EQ(luma[64 * kWidth + 5 + 32], kUntouched);   // one character only
}

TEST(TextOverlay, CharactersOutsideTheFontDrawAsSpaces) {
  EXPECT_EQ(overlayGlyph('\x07'), overlayGlyph(' '));
  EXPECT_EQ(overlayGlyph('\xE9'), overlayGlyph(' '));
  for (int row = 0; row < 8; ++row) EXPECT_EQ(overlayGlyph(' ')[row], 0);
  // Every printable character has a shape.
  for (int c = 33; c < 127; ++c) {
    int bits = 0;
    for (int row = 0; row < 8; ++row) bits |= overlayGlyph(static_cast<char>(c))[row];
    EXPECT_NE(bits, 0) << c;
  }
}

TEST(TextOverlay, PictureOverlayLinesMoveWithThePictureCount) {
  std::vector<uint8_t> frame61(kWidth * kHeight, kUntouched);
  drawPictureOverlay(frame61.data(), kWidth, kWidth, kHeight, 61);
  std::vector<uint8_t> expected(kWidth * kHeight, kUntouched);
  drawOverlayText(expected.data(), kWidth, kWidth, kHeight, 2, 1, "Frame 61");  // 61 mod 60
  drawOverlayText(expected.data(), kWidth, kWidth, kHeight, 3, 0, "Time 1");
  drawOverlayText(expected.data(), kWidth, kWidth, kHeight, 5, 0, "Server 0");
  EXPECT_EQ(frame61, expected);
  for (int x = 0; x < kWidth; ++x) ASSERT_EQ(frame61[(128 + 5) * kWidth + x], kUntouched);  // line 4 empty
}

TEST(TextOverlay, LongTextIsClippedAtThePictureEdge) {
  std::vector<uint8_t> luma(kWidth * 40, kUntouched);
  std::string longText(300, 'W');
  drawOverlayText(luma.data(), kWidth, kWidth, 40, 0, 59, longText);
  EXPECT_NE(luma[10 * kWidth + kWidth - 1], kUntouched);  // drawn up to the edge
  EXPECT_EQ(luma[35 * kWidth + 100], kUntouched);  // rows below the line untouched
}

}  // namespace
