// The kind-3 audio blocks Glenvix makes of the PC's sound.
#include "capture/glenvix/audio_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/capture_messages.h"

namespace {

TEST(AudioBlocks, FloatSamplesBecomeTruncatedSixteenBitsClampedAtFullScale) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {
      {0.0f, 0},         {0.5f, 16383},     {-0.5f, -16383},  {1.0f, 32767},   {-1.0f, -32767},
      {0.99999f, 32766}, {1.0001f, 32767},  {1.5f, 32767},    {-1.5f, -32768}, {100.0f, 32767},
      {-100.0f, -32768}, {1e-9f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(floatToPcm16(c.in), c.out) << c.in;
  EXPECT_EQ(floatToPcm16(std::nanf("")), 0);
}

struct Sent {
  AudioBlockHeader header;
  std::size_t bytes;
  std::vector<int16_t> samples;
};

TEST(AudioBlocks, ABlockGoesWhenTheNextPacketWouldPassTheLimitStampedWithItsFirstFrame) {
  std::vector<Sent> sent;
  AudioBlockBuilder builder(48000, [&](const std::vector<uint8_t>& block) {
    const auto header = decodeAudioBlockHeader(block.data(), block.size());
    ASSERT_TRUE(header);
    std::vector<int16_t> samples((block.size() - 32) / 2);
    std::memcpy(samples.data(), block.data() + 32, samples.size() * 2);
    sent.push_back({*header, block.size(), samples});
  });
  // 10 ms packets of 480 frames (1,920 bytes): 12 fit after the header
  // (32 + 12 x 1,920 = 23,072), the 13th would pass 23,520.
  std::vector<float> packet(2 * 480);
  for (int n = 0; n < 30; ++n) {
    for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<float>(n) / 100.0f;
    builder.addPacket(packet.data(), 480, 1e6 + n * 10000.0);
    if (n < 12) {
      EXPECT_TRUE(sent.empty()) << n;
    }
  }
  ASSERT_EQ(sent.size(), 2u);
  for (std::size_t b = 0; b < sent.size(); ++b) {
    EXPECT_EQ(sent[b].bytes, 23072u);
    EXPECT_EQ(sent[b].header.totalSize, 23072u);
    EXPECT_EQ(sent[b].header.version, 1);
    EXPECT_EQ(sent[b].header.zero, 0);
    EXPECT_EQ(sent[b].header.kind, 3u);
    EXPECT_EQ(sent[b].header.rateCode, 48000u);
    // Microseconds of the block's first frame.
    EXPECT_DOUBLE_EQ(sent[b].header.timestamp, 1e6 + static_cast<double>(b) * 12 * 10000.0);
    // Its first sample is that of its first packet.
    EXPECT_EQ(sent[b].samples.front(), floatToPcm16(static_cast<float>(b * 12) / 100.0f));
  }
  EXPECT_EQ(builder.blocksSent(), 2);
}

TEST(AudioBlocks, APacketLongerThanABlockIsSplitAndNoBlockPassesTheLimit) {
  std::vector<std::size_t> sizes;
  std::vector<double> stamps;
  AudioBlockBuilder builder(44100, [&](const std::vector<uint8_t>& block) {
    sizes.push_back(block.size());
    stamps.push_back(decodeAudioBlockHeader(block.data(), block.size())->timestamp);
  });
  std::vector<float> big(2 * 20000, 0.25f);
  builder.addPacket(big.data(), 20000, 0.0);
  builder.addPacket(big.data(), 1, 0.0);
  ASSERT_EQ(sizes.size(), 3u);  // 3 x 5,872 frames sent; 2,384 + 1 wait
  for (const std::size_t size : sizes) EXPECT_LE(size, kAudioBlockLimitBytes);
  EXPECT_EQ(sizes[0], 32u + 5872u * 4u);
  // The pieces keep the time of their own first frame.
  EXPECT_NEAR(stamps[1], 5872 * 1e6 / 44100.0, 1e-6);
}

}  // namespace

namespace {

TEST(PacketTimeline, TimesRunOnWithTheSamplesAndAreSetAgainOnlyOutsideTheBounds) {
  PacketTimeline timeline(48000);  // 480 frames: 10 ms
  // Steady arrivals with some jitter: the times stay 10 ms apart.
  EXPECT_DOUBLE_EQ(timeline.firstFrameMs(480, 1010.0), 1000.0);
  EXPECT_DOUBLE_EQ(timeline.firstFrameMs(480, 1025.0), 1010.0);
  EXPECT_DOUBLE_EQ(timeline.firstFrameMs(480, 1030.0), 1020.0);
  // Two packets in one delivery.
  EXPECT_DOUBLE_EQ(timeline.firstFrameMs(480, 1052.0), 1030.0);
  EXPECT_DOUBLE_EQ(timeline.firstFrameMs(480, 1052.0), 1040.0);
  // Stamped later than it can have been played: pulled back.
  EXPECT_DOUBLE_EQ(timeline.firstFrameMs(480, 1055.0), 1045.0);
  // A gap (nothing played for a while): set again from the arrival.
  EXPECT_DOUBLE_EQ(timeline.firstFrameMs(480, 2000.0), 1990.0);
  EXPECT_DOUBLE_EQ(timeline.firstFrameMs(480, 2030.0), 2000.0);
}

}  // namespace
