/*
 * Pins the byte layout of the capture messages by reading single fields at fixed offsets from
 * encoded buffers. It also checks that decoding refuses a header that is one byte short.
 */
#include "core/capture_messages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copies the bytes instead of casting the pointer, so an offset need not suit the alignment of T.
template <typename T>
T at(const std::vector<uint8_t>& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

TEST(CaptureMessages, FieldsSitAtTheirOffsets) {
  AudioBlockHeader audio;
  audio.rateCode = 176400;
  audio.kind = 3;
  audio.timestamp = 12.25;
  const int16_t pcm[4] = {1, -1, 2, -2};
  const std::vector<uint8_t> block = buildAudioBlock(audio, pcm, sizeof pcm);
  // A 32-byte header and four samples of two bytes make 40.
  ASSERT_EQ(block.size(), 40u);
  EXPECT_EQ(at<uint16_t>(block, 0), 1);
  EXPECT_EQ(at<uint16_t>(block, 2), 0);
  EXPECT_EQ(at<uint32_t>(block, 4), 176400u);
  EXPECT_EQ(at<uint32_t>(block, 8), 3u);
  EXPECT_EQ(at<uint32_t>(block, 16), 40u) << "the sender's total size";
  EXPECT_EQ(at<double>(block, 24), 12.25);
  // The samples start at 32, so the second one is at 34.
  EXPECT_EQ(at<int16_t>(block, 34), -1);

  std::vector<uint8_t> direct(32);
  encodeDirectPictureHeader({0, 0, 1920, 1080, 99.5}, direct.data());
  EXPECT_EQ(at<uint32_t>(direct, 12), 1920u);
  EXPECT_EQ(at<uint32_t>(direct, 16), 1080u);
  EXPECT_EQ(at<double>(direct, 24), 99.5);

  std::vector<uint8_t> row(24);
  encodeExternalPictureHeader({-5, 77, 1024, 601}, row.data());
  EXPECT_EQ(at<int64_t>(row, 0), -5);
  EXPECT_EQ(at<int64_t>(row, 8), 77);
  EXPECT_EQ(at<uint16_t>(row, 20), 1024);
  EXPECT_EQ(at<uint16_t>(row, 22), 601);
  const auto external = decodeExternalPictureHeader(row.data(), row.size());
  ASSERT_TRUE(external);
  EXPECT_EQ(external->height, 601);

  // The full headers take 32, 32 and 24 bytes.
  EXPECT_FALSE(decodeAudioBlockHeader(block.data(), 31));
  EXPECT_FALSE(decodeDirectPictureHeader(direct.data(), 31));
  EXPECT_FALSE(decodeExternalPictureHeader(row.data(), 23));
}

TEST(CaptureMessages, ReadyMessageIsAsManyBytesAsTheAddressHasCharacters) {
  const std::vector<uint8_t> ready = buildReadyMessage("http://a/");
  // Characters are two bytes wide with the low byte first, yet nine characters give nine bytes,
  // not eighteen, so the text is cut off partway.
  ASSERT_EQ(ready.size(), 9u);
  EXPECT_EQ(ready[0], 'h');
  EXPECT_EQ(ready[1], 0);
  EXPECT_EQ(ready[2], 't');
}

}  // namespace
