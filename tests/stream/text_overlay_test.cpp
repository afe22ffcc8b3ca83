#include "stream/text_overlay.h"

#include <array>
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

// Glyph rows written out from the font ("#" set, bit 0 leftmost).
using GlyphRows = std::array<const char*, 8>;
constexpr GlyphRows kF = {".#####..", ".#......", ".#......", ".####...",
                          ".#......", ".#......", ".#......", "........"};
constexpr GlyphRows kSix = {"...##...", "..#.....", ".#......", ".####...",
                            ".#...#..", ".#...#..", "..###...", "........"};
constexpr GlyphRows kOne = {"...#....", "..##....", "...#....", "...#....",
                            "...#....", "...#....", "..###...", "........"};
constexpr GlyphRows kT = {".#####..", "...#....", "...#....", "...#....",
                          "...#....", "...#....", "...#....", "........"};
constexpr GlyphRows kS = {"..####..", ".#......", ".#......", "..###...",
                          ".....#..", ".....#..", ".####...", "........"};

// The character cell at (x0, line) holds GLYPH as 4 x 4 blocks of 255 and 0.
void expectGlyphAt(const std::vector<uint8_t>& luma, int line, int x0, const GlyphRows& glyph) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(luma[static_cast<size_t>(line * 32 + y) * kWidth + x0 + x],
                glyph[y / 4][x / 4] == '#' ? 255 : 0)
          << "line " << line << " cell at " << x0 << ", pixel " << x << "," << y;
}

TEST(TextOverlay, PictureOverlayLinesMoveWithThePictureCount) {
  std::vector<uint8_t> frame61(kWidth * kHeight, kUntouched);
  drawPictureOverlay(frame61.data(), kWidth, kWidth, kHeight, 61);
  // "Frame 61" on line 2, moved right by 61 mod 60 = 1 pixel.
  EXPECT_EQ(frame61[64 * kWidth + 0], kUntouched);
  expectGlyphAt(frame61, 2, 1, kF);
  expectGlyphAt(frame61, 2, 1 + 6 * 32, kSix);
  expectGlyphAt(frame61, 2, 1 + 7 * 32, kOne);
  // "Time 1" (61 / 60) on line 3 and "Server 0" on line 5, not moved.
  expectGlyphAt(frame61, 3, 0, kT);
  expectGlyphAt(frame61, 3, 5 * 32, kOne);
  expectGlyphAt(frame61, 5, 0, kS);
  for (int x = 0; x < kWidth; ++x) ASSERT_EQ(frame61[(128 + 5) * kWidth + x], kUntouched);  // line 4 empty
  EXPECT_EQ(frame61[64 * kWidth + 1 + 8 * 32], kUntouched);  // nothing after "Frame 61"
}

TEST(TextOverlay, LongTextIsClippedAtThePictureEdge) {
  std::vector<uint8_t> luma(kWidth * 40, kUntouched);
  std::string longText(300, 'W');
  drawOverlayText(luma.data(), kWidth, kWidth, 40, 0, 59, longText);
  EXPECT_NE(luma[10 * kWidth + kWidth - 1], kUntouched);  // drawn up to the edge
  EXPECT_EQ(luma[35 * kWidth + 100], kUntouched);  // rows below the line untouched
}

}  // namespace
