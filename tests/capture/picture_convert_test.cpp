/*
 * Checks the two message layouts built from a window picture, using a synthetic picture whose
 * pixels hold the low bytes of their own x and y, so that a flipped, shifted or colour-swapped
 * pixel shows in its bytes. The direct message is a fixed 1280 x 720 RGBA canvas behind a header;
 * the external one is blue, green, red, sized by the window and cut to 1280 wide. Both store the
 * bottom row first. The tests build a message, decode its header with the matching decoder and
 * read chosen pixels at computed offsets.
 */
#include "capture/picture_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A window picture of W x H whose pixel (x, y) has blue x, green y, red 7.
std::vector<uint8_t> windowPixels(int width, int height, int stride) {
  // 0xee stays in the fourth byte of each pixel and in any row padding, so a converter that copied
  // either would give an alpha other than 255 or a stray colour.
  std::vector<uint8_t> pixels(static_cast<std::size_t>(stride) * height, 0xee);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + y * stride + 4 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
    }
  }
  return pixels;
}

TEST(PictureConvert, DirectPictureIsRgbaBottomRowFirstWithTheSmallWindowTopLeftOnBlack) {
  const std::vector<uint8_t> pixels = windowPixels(100, 50, 100 * 4 + 16);
  const capture::WindowPicture picture{pixels.data(), 100, 50, 100 * 4 + 16};
  // A buffer of an earlier message: every byte of it is written again.
  platform::SharedBytes message;
  ASSERT_TRUE(message.resize(kDirectPictureMessageBytes));
  std::memset(message.data(), 0x5a, message.size());
  ASSERT_TRUE(capture::buildDirectPicture(picture, 1234.5, message));
  ASSERT_EQ(message.size(), kDirectPictureMessageBytes);
  const auto header = decodeDirectPictureHeader(message.data(), message.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 1280u);
  EXPECT_EQ(header->height, 720u);
  EXPECT_DOUBLE_EQ(header->timestamp, 1234.5);
  // Rows are stored bottom first, so row 2 from the top is message row 719 - 2 = 717.
  auto at = [&](int x, int yFromTop) {
    return message.data() + kCaptureHeaderBytes +
           (static_cast<std::size_t>(719 - yFromTop) * 1280 + x) * 4;
  };
  const uint8_t* p = at(3, 2);
  EXPECT_EQ(p[0], 7);  // red
  EXPECT_EQ(p[1], 2);  // green
  EXPECT_EQ(p[2], 3);  // blue
  EXPECT_EQ(p[3], 255);
  EXPECT_EQ(at(99, 49)[2], 99);
  const uint8_t* outside = at(100, 10);
  EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
  EXPECT_EQ(outside[3], 255);
  EXPECT_EQ(at(5, 50)[0], 0);
  for (const uint8_t* corner : {at(1279, 0), at(0, 719), at(1279, 719)}) {
    EXPECT_EQ(corner[0] | corner[1] | corner[2], 0);
    EXPECT_EQ(corner[3], 255);
  }
}

TEST(PictureConvert, ExternalPictureHasTheHeaderRowThenPaddedRowsBottomFirst) {
  // 1281 wide is cut to 1280; 3 wide shows the row padding (9 -> 12 bytes).
  struct Case {
    int width, height, sentWidth;
  } cases[] = {{3, 4, 3}, {1281, 10, 1280}, {1024, 600, 1024}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> pixels = windowPixels(c.width, c.height, c.width * 4);
    platform::SharedBytes message;
    ASSERT_TRUE(capture::buildExternalPicture({pixels.data(), c.width, c.height, c.width * 4}, 11,
                                              22, message));
    const uint32_t stride = externalPictureStride(static_cast<uint32_t>(c.sentWidth));
    // A row of 3 pixels has 9 bytes of colour; when that cannot hold the header, the message is
    // expected to be as long as the header alone, and the pixel checks are skipped.
    if (c.sentWidth * 3 < static_cast<int>(kExternalHeaderBytes)) {
      EXPECT_EQ(message.size(), kExternalHeaderBytes) << "too narrow to carry a header row";
      continue;
    }
    ASSERT_EQ(message.size(), stride * (c.height + 1u)) << c.width;
    const auto header = decodeExternalPictureHeader(message.data(), message.size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->captureTimeMs, 11);
    EXPECT_EQ(header->presentationTimeMs, 22);
    EXPECT_EQ(header->width, c.sentWidth);
    EXPECT_EQ(header->height, c.height + 1);
    // Message row 1 is the bottom row of the window; blue, green, red.
    const uint8_t* bottom = message.data() + stride;
    EXPECT_EQ(bottom[3 * 2 + 0], 2);
    // Green wraps at a byte: with 600 rows the bottom one, y = 599, gives 599 - 512 = 87.
    EXPECT_EQ(bottom[3 * 2 + 1], static_cast<uint8_t>(c.height - 1));
    EXPECT_EQ(bottom[3 * 2 + 2], 7);
    const uint8_t* top = message.data() + static_cast<std::size_t>(stride) * c.height;
    EXPECT_EQ(top[1], 0);
  }
  EXPECT_EQ(externalPictureStride(3), 12u);
  EXPECT_EQ(externalPictureStride(1024), 3072u);
  EXPECT_EQ(externalPictureStride(1001), 3004u);
}

}  // namespace
