#include "media/audio_sync_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/server_context.h"
#include "media/canvas.h"
#include "shared_state_fakes.h"

namespace {

constexpr int64_t kBasePts = 1000000;
constexpr int32_t kTolerance44k = 24000;

// Sample frames whose left and right values count up from FIRST.
std::vector<uint8_t> countingFrames(int frames, int first) {
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    int16_t v = static_cast<int16_t>((first + i) % 30000);
    std::memcpy(&bytes[static_cast<size_t>(i) * 4], &v, 2);
    std::memcpy(&bytes[static_cast<size_t>(i) * 4 + 2], &v, 2);
  }
  return bytes;
}

int16_t leftAt(const std::vector<uint8_t>& bytes, size_t frame) {
  int16_t v = 0;
  std::memcpy(&v, &bytes[frame * 4], 2);
  return v;
}

class AudioSyncRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ring = std::make_unique<AudioSyncRing>();
    ring->reset();
    serverContext().audioSampleRate.store(44100);
    fakes::setChannelOfOutput1(CHANNEL_PLAYER);
    fakes::setClockMs(50000);
    setAudioEnabled(true);
    setAudioGain(1.0f);
  }
  std::unique_ptr<AudioSyncRing> ring;
};

TEST_F(AudioSyncRingTest, ABlockCrossingTheEndArrivesWholeAndInOrder) {
  std::vector<uint8_t> filler(kAudioRingBytes - 400, 0);
  ring->write(filler.data(), static_cast<int32_t>(filler.size()));
  std::vector<uint8_t> block = countingFrames(300, 7);  // 1,200 bytes
  ring->write(block.data(), static_cast<int32_t>(block.size()));
  EXPECT_EQ(ring->writePosNow(), 800);
  EXPECT_EQ(std::memcmp(ring->dataBytes() + kAudioRingBytes - 400, block.data(), 400), 0);
  EXPECT_EQ(std::memcmp(ring->dataBytes(), block.data() + 400, 800), 0);

  std::vector<uint8_t> skipped(filler.size());
  ring->read(static_cast<int32_t>(skipped.size()), skipped.data(), 1);
  std::vector<uint8_t> back(block.size());
  ring->read(static_cast<int32_t>(back.size()), back.data(), 1);
  EXPECT_EQ(back, block);
}

TEST_F(AudioSyncRingTest, PushesAreGatedByTheChannelAndPullsByDataAndAudioFlag) {
  std::vector<float> planes(2 * 256, -1.0f);
  std::vector<uint8_t> block = countingFrames(1024, 100);
  // Before any push every pull is silence, even with audio on.
  ring->pullAudio(1, planes.data(), 256);
  EXPECT_EQ(planes[0], 0.0f);

  fakes::setChannelOfOutput1(CHANNEL_WEB);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), 4096, kBasePts);
  EXPECT_EQ(ring->writeTotalNow(), 0);  // the player is not on output 1
  ring->pushAudio(CHANNEL_WEB, block.data(), 4096, kBasePts);
  EXPECT_EQ(ring->writeTotalNow(), 4096);

  setAudioEnabled(false);
  ring->pullAudio(1, planes.data(), 256);
  EXPECT_EQ(planes[0], 0.0f);
  EXPECT_EQ(ring->readTotalOf(1), 0);

  // Sync mode 0: sound flows as soon as it is buffered, whatever the picture.
  setAudioEnabled(true);
  setAudioGain(0.125f);
  ring->pullAudio(1, planes.data(), 256);
  EXPECT_EQ(ring->readTotalOf(1), 1024);
  EXPECT_FLOAT_EQ(planes[0], 100.0f / 32768.0f * 0.125f);    // left of frame 0
  EXPECT_FLOAT_EQ(planes[256], 100.0f / 32768.0f * 0.125f);  // right of frame 0
  EXPECT_FLOAT_EQ(planes[255], 355.0f / 32768.0f * 0.125f);
}

TEST_F(AudioSyncRingTest, AnEarlyReaderRewindsOnTheTenthPullAndPlaysThatMuchSilence) {
  // Two seconds of sound in one block at kBasePts.
  std::vector<uint8_t> block = countingFrames(88200, 0);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  // The picture on screen belongs 0.5 s into the block: 88,200 bytes, where
  // the reader stands at its first pull. Then it consumes 200 ms (35,280
  // bytes) more than that, and reader 0 is put at the same place.
  ring->setSyncMode(true);
  ring->setVideoPts(kBasePts + 500000);
  std::vector<uint8_t> sink(88200);
  ring->read(88200, sink.data(), 1);
  EXPECT_TRUE(ring->readReady(4096, 1));
  ASSERT_EQ(ring->readTotalOf(1), 88200);
  const int32_t consumed = 88200 + 35280;
  ring->read(35280, sink.data(), 1);
  ring->copyReader(1, 0);

  for (int pull = 1; pull <= 9; ++pull) {
    EXPECT_TRUE(ring->readReady(4096, 1)) << pull;
    EXPECT_EQ(ring->readTotalOf(1), consumed) << "no correction on pull " << pull;
  }
  EXPECT_TRUE(ring->readReady(4096, 1));
  EXPECT_EQ(ring->readTotalOf(1), consumed - 35280);
  std::vector<std::string> lines = fakes::statusLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("3: alb seek bwd (", 0), 0u);

  // Reader 1 now plays 35,280 bytes of silence, then the sound where it was.
  std::vector<uint8_t> out(35280 + 400);
  ring->read(static_cast<int32_t>(out.size()), out.data(), 1);
  for (size_t i = 0; i < 35280; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(leftAt(out, 35280 / 4), static_cast<int16_t>((consumed / 4) % 30000));

  // Reader 0 was at the same place and loses none of its sound.
  std::vector<uint8_t> other(400);
  ring->read(400, other.data(), 0);
  EXPECT_EQ(leftAt(other, 0), static_cast<int16_t>((consumed / 4) % 30000));
}

TEST_F(AudioSyncRingTest, TheFirstPullPutsTheReaderExactlyAtTheSoundOfThePicture) {
  std::vector<uint8_t> block = countingFrames(88200, 0);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  ring->setSyncMode(true);
  struct Case {
    const char* name;
    int64_t pictureOffsetUs;  // picture pts - block pts
    int64_t leadUs;           // how far before the picture the pulled sound begins
    bool ready;
    int64_t total;  // reader 1's total after the pull (negative: silence owed first)
  } cases[] = {
      {"the sound of the picture", 500000, 0, true, 88200},
      {"an audio frame that begins before the picture", 500000, 100000, true, 88200 - 17640},
      {"picture before the first block: silence up to it", -100000, 0, true, -17640},
      {"picture ahead of all sound: waits for it", 5000000, 0, false, 0},
  };
  for (const Case& c : cases) {
    ring->copyReader(2, 1);  // reader 2 never moved: back to 0, not aligned
    ring->setVideoPts(kBasePts + c.pictureOffsetUs);
    EXPECT_EQ(ring->readReady(4096, 1, c.leadUs), c.ready) << c.name;
    EXPECT_EQ(ring->readTotalOf(1), c.total) << c.name;
  }
  // The silence owed comes first, then the block's first frame.
  ring->copyReader(2, 1);
  ring->setVideoPts(kBasePts - 100000);
  std::vector<float> planes(2 * 4410, 1.0f);
  ring->pullAudio(1, planes.data(), 4410);
  EXPECT_EQ(planes[4409], 0.0f);
  std::vector<uint8_t> next(4);
  ring->read(4, next.data(), 1);
  EXPECT_EQ(leftAt(next, 0), 0);
}

TEST_F(AudioSyncRingTest, SmallDriftIsLeftAloneLateSoundIsSkippedAndMissingSoundWaits) {
  std::vector<uint8_t> block = countingFrames(88200, 0);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  ring->setSyncMode(true);
  // Reader 1 is aligned where it stands after reading CONSUMED bytes, then the
  // picture moves to 0.5 s into the block.
  struct Case {
    const char* name;
    int32_t consumed;
    bool ready;
    int64_t totalAfterTenPulls;
  } cases[] = {
      {"early within tolerance", 88200 + kTolerance44k, true, 88200 + kTolerance44k},
      {"late beyond tolerance skips ahead", 88200 - 35280, true, 88200},
  };
  for (const Case& c : cases) {
    ring->copyReader(2, 1);
    std::vector<uint8_t> sink(static_cast<size_t>(c.consumed));
    ring->read(c.consumed, sink.data(), 1);
    // Rounded up to the next microsecond: the ring rounds the offset down.
    ring->setVideoPts(kBasePts + (static_cast<int64_t>(c.consumed) * 1000000 + 176399) / 176400);
    ASSERT_TRUE(ring->readReady(4096, 1)) << c.name;
    ASSERT_EQ(ring->readTotalOf(1), c.consumed) << c.name << ": aligned where it stands";
    ring->setVideoPts(kBasePts + 500000);
    bool ready = false;
    for (int pull = 0; pull < 10; ++pull) ready = ring->readReady(4096, 1);
    EXPECT_EQ(ready, c.ready) << c.name;
    EXPECT_EQ(ring->readTotalOf(1), c.totalAfterTenPulls) << c.name;
  }
  // While the picture is ahead of the sound a pull is silence and the reader
  // stays where it is.
  ring->copyReader(2, 1);
  ring->setVideoPts(kBasePts + 5000000);
  std::vector<float> planes(2 * 512, 1.0f);
  ring->pullAudio(1, planes.data(), 512);
  EXPECT_EQ(planes[10], 0.0f);
  EXPECT_EQ(ring->readTotalOf(1), 0);
}

// A writer pushing numbered sound and an encoder pulling it at full speed:
// the pulled sound must be exactly the pushed sequence. Run under
// ThreadSanitizer.
TEST_F(AudioSyncRingTest, ConcurrentPushAndPullKeepTheSoundIntact) {
  constexpr int kBlocks = 400;
  constexpr int kFramesPerBlock = 1024;
  constexpr int kPullFrames = 1536;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<uint8_t> block = countingFrames(kFramesPerBlock, b * kFramesPerBlock);
      ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()),
                      kBasePts + b * 23220);
      if (b % 16 == 0) std::this_thread::yield();
    }
    done.store(true);
  });
  std::vector<float> planes(2 * kPullFrames);
  int next = 0;
  int mismatches = 0;
  const int total = kBlocks * kFramesPerBlock;
  while (next + kPullFrames <= total) {
    int64_t before = ring->readTotalOf(1);
    ring->pullAudio(1, planes.data(), kPullFrames);
    if (ring->readTotalOf(1) == before) {
      if (done.load() && ring->writeTotalNow() - before < 4 * kPullFrames) break;
      std::this_thread::yield();
      continue;
    }
    for (int i = 0; i < kPullFrames; ++i) {
      float want = static_cast<float>((next + i) % 30000) / 32768.0f;
      if (planes[static_cast<size_t>(i)] != want) ++mismatches;
    }
    next += kPullFrames;
  }
  writer.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_GE(next, total - kPullFrames);
}

}  // namespace
