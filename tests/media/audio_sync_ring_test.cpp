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
    ring->setSoundKind(CHANNEL_PLAYER);
    fakes::setClockMs(50000);
    ring->setAudioEnabled(true);
    ring->setAudioGain(1.0f);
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

  ring->setSoundKind(CHANNEL_WEB);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), 4096, kBasePts);
  EXPECT_EQ(ring->writeTotalNow(), 0);  // the ring takes the web page's sound
  ring->pushAudio(CHANNEL_WEB, block.data(), 4096, kBasePts);
  EXPECT_EQ(ring->writeTotalNow(), 4096);

  ring->setAudioEnabled(false);
  ring->pullAudio(1, planes.data(), 256);
  EXPECT_EQ(planes[0], 0.0f);
  EXPECT_EQ(ring->readTotalOf(1), 0);

  // Sync mode 0: sound flows as soon as it is buffered, whatever the picture.
  ring->setAudioEnabled(true);
  ring->setAudioGain(0.125f);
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
  // The picture on screen belongs 0.5 s into the block: 88,200 bytes. Both
  // readers have consumed 200 ms (35,280 bytes) more than that.
  const int32_t consumed = 88200 + 35280;
  std::vector<uint8_t> sink(consumed);
  ring->read(consumed, sink.data(), 1);
  ring->copyReader(1, 0);
  ring->setSyncMode(true);
  ring->setVideoPts(kBasePts + 500000);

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

TEST_F(AudioSyncRingTest, SmallDriftIsLeftAloneLateSoundIsSkippedAndMissingSoundWaits) {
  std::vector<uint8_t> block = countingFrames(88200, 0);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  ring->setSyncMode(true);
  struct Case {
    const char* name;
    int64_t pictureOffsetUs;  // picture pts - block pts
    int32_t consumed;         // bytes reader 1 has read
    bool ready;
    int64_t totalAfterTenPulls;
  } cases[] = {
      {"early within tolerance", 500000, 88200 + kTolerance44k, true, 88200 + kTolerance44k},
      {"late beyond tolerance skips ahead", 500000, 88200 - 35280, true, 88200},
      {"picture ahead of all sound", 5000000, 0, false, 0},
      {"picture before the first block", -100000, 0, false, 0},
  };
  for (const Case& c : cases) {
    ring->copyReader(2, 1);  // reader 2 never moved: back to 0
    std::vector<uint8_t> sink(static_cast<size_t>(c.consumed) + 1);
    if (c.consumed > 0) ring->read(c.consumed, sink.data(), 1);
    ring->setVideoPts(kBasePts + c.pictureOffsetUs);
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

// A paused player's sound waits with its pictures: while held every pull is
// silence and no reader moves; on resume the blocks of the time line before
// the pause move by its length, so a reader that stood there is still in
// step with the pictures, which moved by as much.
TEST_F(AudioSyncRingTest, AHeldRingGivesSilenceInPlaceAndResumesInStepWithThePictures) {
  std::vector<uint8_t> block = countingFrames(88200, 1);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  std::vector<float> planes(2 * 512, 0.0f);
  ring->pullAudio(1, planes.data(), 512);
  EXPECT_NE(planes[10], 0.0f);
  const int64_t before = ring->readTotalOf(1);
  ring->hold();
  ring->pullAudio(1, planes.data(), 512);
  EXPECT_EQ(planes[10], 0.0f);
  EXPECT_EQ(ring->readTotalOf(1), before);

  constexpr int64_t kPauseUs = 3000000;
  ring->resumeAfterHold(kBasePts + 2000000, kPauseUs);
  ring->pullAudio(1, planes.data(), 512);
  EXPECT_EQ(ring->readTotalOf(1), before + 4 * 512);
  // The picture of the reader's place, stamped on the moved time line: the
  // drift correction finds the reader where it should be and leaves it.
  ring->setSyncMode(true);
  const int64_t at = ring->readTotalOf(1);
  ring->setVideoPts(kBasePts + at / 4 * 1000000 / 44100 + kPauseUs);
  for (int pull = 0; pull < 10; ++pull) EXPECT_TRUE(ring->readReady(4096, 1));
  EXPECT_EQ(ring->readTotalOf(1), at);
}

// Where a reader stands after a start alignment: the pull that follows
// begins with this sample frame (negative: that many frames of silence
// first).
int64_t startFrameOf(AudioSyncRing& ring, int reader) { return ring.readTotalOf(reader) / 4; }

TEST_F(AudioSyncRingTest, InSyncTheSoundWaitsForItsPictureAndStartsExactlyWithIt) {
  // One 2 s block of counting sound; 44.1 frames per millisecond.
  std::vector<uint8_t> block = countingFrames(88200, 0);
  ring->setSyncMode(true);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  std::vector<float> planes(2 * 1000, 1.0f);
  ring->pullAudio(1, planes.data(), 1000);
  EXPECT_EQ(planes[0], 0.0f);
  EXPECT_EQ(ring->readTotalOf(1), 0) << "no sound before its picture";

  // The first picture is 100 ms into the sound; it stands at 1.0 s of the
  // output's stream and the next sound frame at 0.98 s: that frame takes
  // the sound of 80 ms.
  ring->setVideoPts(kBasePts + 100000);
  ring->alignReaderStart(1, kBasePts + 100000, 1000000, 980000);
  EXPECT_EQ(startFrameOf(*ring, 1), 3528);
  ring->pullAudio(1, planes.data(), 1000);
  EXPECT_FLOAT_EQ(planes[0], 3528.0f / 32768.0f);
  EXPECT_EQ(ring->readerStartState(1), AudioSyncRing::StartRefining);

  // The pictures after it, 33.3 ms apart in the source, stand 50 ms apart
  // from it in the stream and then 33.3 ms apart: the first one was placed
  // 16.7 ms early. The first of them stands a period off its own time line. Once
  // five have shown where that time line is, the reader moves back by 16.7
  // ms, as silence.
  const int64_t before = ring->readTotalOf(1);
  const int64_t offLine[] = {16667, 0, 0, 0, 0};
  for (int k = 1; k <= kStartTimeLinePictures; ++k) {
    EXPECT_EQ(ring->readerStartState(1), AudioSyncRing::StartRefining) << k;
    const int64_t pts = kBasePts + 100000 + k * 33333;
    ring->setVideoPts(pts);
    ring->alignReaderStart(1, pts, 1016667 + k * 33333 + offLine[k - 1], 1002676);
  }
  EXPECT_EQ(ring->readerStartState(1), AudioSyncRing::StartAligned);
  EXPECT_NEAR(static_cast<double>(ring->readTotalOf(1) - before), -4.0 * 0.016667 * 44100, 8.0);
  // Aligned once: later pictures leave the reader to the drift correction.
  const int64_t aligned = ring->readTotalOf(1);
  ring->alignReaderStart(1, kBasePts + 400000, 1200000, 1100000);
  EXPECT_EQ(ring->readTotalOf(1), aligned);
}

// A web page's pictures move a period along the stream after the start (a
// late tick of the frame clock, a picture the capture drew late) while the
// sound stays: the reader follows their time line once it stands more than
// kFollowMinUs off, and only then. The player's readers never follow.
TEST_F(AudioSyncRingTest, AWebPageSoundFollowsItsPicturesWhenTheirTimeLineMoves) {
  std::vector<uint8_t> block = countingFrames(88200, 0);
  constexpr int64_t kPeriod = 16667;
  const struct {
    const char* name;
    int channel;
    std::vector<int64_t> shifts;  // how much later each picture stands than its time line
    int64_t startFrame;           // where the reader stands after them
  } cases[] = {
      {"on the line", CHANNEL_WEB, std::vector<int64_t>(kFollowPictures, 0), 4410},
      // Capture jitter and a picture a period off now and then are no move.
      {"wobble", CHANNEL_WEB,
       [] {
         std::vector<int64_t> v;
         for (int k = 0; k < kFollowPictures; ++k)
           v.push_back(k % 7 == 3 ? kPeriod : (k % 2 ? 3000 : -3000));
         return v;
       }(),
       4410},
      // 16.7 ms later: the reader moves back that much (735 frames at 44.1 kHz).
      {"a period later", CHANNEL_WEB, std::vector<int64_t>(kFollowPictures, kPeriod), 4410 - 735},
      {"a period earlier", CHANNEL_WEB, std::vector<int64_t>(kFollowPictures, -kPeriod),
       4410 + 735},
      // Until kFollowPictures have told the new line, the reader stays.
      {"not yet told", CHANNEL_WEB, std::vector<int64_t>(kFollowPictures - 1, kPeriod), 4410},
      {"the player's", CHANNEL_PLAYER, std::vector<int64_t>(kFollowPictures, kPeriod), 4410},
  };
  for (const auto& c : cases) {
    ring->setSoundKind(c.channel);
    ring->reset();
    ring->setSyncMode(true);
    ring->pushAudio(c.channel, block.data(), static_cast<int32_t>(block.size()), kBasePts);
    // The first picture 100 ms into the sound and the pictures after it on its
    // time line. No sound is pulled, so the next sound frame stays where it was.
    int64_t pts = kBasePts + 100000;
    int64_t stream = 1000000;
    ring->setVideoPts(pts);
    ring->alignReaderStart(1, pts, stream, 1000000);
    for (int k = 0; k < kStartTimeLinePictures; ++k) {
      pts += kPeriod;
      stream += kPeriod;
      ring->alignReaderStart(1, pts, stream, 1000000);
    }
    ASSERT_EQ(ring->readerStartState(1), AudioSyncRing::StartAligned) << c.name;
    ASSERT_EQ(startFrameOf(*ring, 1), 4410) << c.name;
    for (int64_t shift : c.shifts) {
      pts += kPeriod;
      stream += kPeriod;
      ring->alignReaderStart(1, pts, stream + shift, 1000000);
      ring->alignReaderStart(1, pts, stream + 2 * kPeriod, 1000000);  // the same picture again
    }
    EXPECT_NEAR(static_cast<double>(startFrameOf(*ring, 1)), static_cast<double>(c.startFrame), 1.0)
        << c.name;  // a frame of rounding
  }
}

TEST_F(AudioSyncRingTest, AStartAlignsTheFirstSoundToThePictureItBelongsTo) {
  std::vector<uint8_t> block = countingFrames(44100, 1);
  const struct {
    const char* name;
    int channel;
    int64_t soundAfterPicture;  // first sound pts - first picture pts
    int64_t startFrame;         // where the reader starts
    // How much later in the media the player's first picture lies than its
    // first sound (edit lists that trim the two tracks differently).
    int64_t pictureAfterSound = 0;
  } cases[] = {
      // Sound that begins 300 ms after the picture: 300 ms of silence first.
      {"sound later", CHANNEL_PLAYER, 300000, -13230},
      {"sound earlier", CHANNEL_PLAYER, -300000, 13230},
      // The player's own jitter: stamps under 50 ms apart are one moment.
      {"jitter late", CHANNEL_PLAYER, 30000, 0},
      {"jitter early", CHANNEL_PLAYER, -49000, 0},
      {"just past the jitter", CHANNEL_PLAYER, 60000, -2646},
      // AAC in MP4: the first picture 45.3 ms later in the media than the
      // first sound, stamped 12 ms before it: the stamps are 33.3 ms apart
      // for one moment, and the reader starts 45.3 ms into the sound.
      {"trimmed tracks", CHANNEL_PLAYER, -12000, 1999, 45333},
      {"trimmed tracks past the jitter", CHANNEL_PLAYER, 10000, -441, 50000},
      // A web page's stamps come from one clock as it plays: 30 ms apart
      // are 30 ms apart.
      {"web sound later", CHANNEL_WEB, 30000, -1323},
      {"web sound earlier", CHANNEL_WEB, -30000, 1323},
      {"web sound with a player's trim", CHANNEL_WEB, 30000, -1323, 45333},
  };
  for (const auto& c : cases) {
    ring->setSoundKind(c.channel);
    ring->reset();
    ring->setSyncMode(true);
    ring->setPlayerPictureAfterSound(c.pictureAfterSound);
    ring->pushAudio(c.channel, block.data(), static_cast<int32_t>(block.size()),
                    kBasePts + c.soundAfterPicture);
    ring->setVideoPts(kBasePts);
    ring->alignReaderStart(1, kBasePts, 500000, 500000);
    EXPECT_EQ(startFrameOf(*ring, 1), c.startFrame) << c.name;
  }
  ring->setSoundKind(CHANNEL_PLAYER);
  ring->setPlayerPictureAfterSound(0);
  // The silence plays out whole and the first sound follows it exactly.
  ring->reset();
  ring->setSyncMode(true);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts + 300000);
  ring->setVideoPts(kBasePts);
  ring->alignReaderStart(1, kBasePts, 500000, 500000);
  std::vector<float> planes(2 * 1000);
  int silentFrames = 0;
  float firstSound = 0.0f;
  for (int pull = 0; pull < 14 && firstSound == 0.0f; ++pull) {
    ring->pullAudio(1, planes.data(), 1000);
    for (int i = 0; i < 1000 && firstSound == 0.0f; ++i) {
      if (planes[static_cast<size_t>(i)] == 0.0f) ++silentFrames;
      else firstSound = planes[static_cast<size_t>(i)];
    }
  }
  EXPECT_EQ(silentFrames, 13230);
  EXPECT_FLOAT_EQ(firstSound, 1.0f / 32768.0f);
}

TEST_F(AudioSyncRingTest, OnlyPicturesOfTheNewSourceStartAReaderAndOnlyInSync) {
  std::vector<uint8_t> block = countingFrames(44100, 0);
  ring->setSyncMode(true);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  // A picture still on a canvas from the source before, and one before any
  // picture of this source was shown: the reader keeps waiting.
  ring->alignReaderStart(1, kBasePts, 0, 0);
  ring->setVideoPts(kBasePts + 200000);
  ring->alignReaderStart(1, kBasePts + 100000, 0, 0);
  EXPECT_EQ(ring->readerStartState(1), AudioSyncRing::StartWaiting);
  // The recording's reader follows the live one, waiting state included.
  ring->copyReader(1, 0);
  EXPECT_EQ(ring->readerStartState(0), AudioSyncRing::StartWaiting);

  // Without sync (the intro) the sound flows first in, first out.
  ring->reset();
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  ring->setVideoPts(kBasePts + 200000);
  ring->alignReaderStart(1, kBasePts + 200000, 0, 0);
  std::vector<float> planes(2 * 100);
  ring->pullAudio(1, planes.data(), 100);
  EXPECT_EQ(ring->readTotalOf(1), 400);
}

// The recording starts with the picture output 1 has just encoded, while
// output 1's reader already stands at its next sound frame, up to a frame
// further on. The recording's reader starts that far back, with the sound
// itself (output 1 gave it, the recording has not); where output 1 gave
// silence, the recording's reader gives silence too.
TEST_F(AudioSyncRingTest, ACopiedReaderStartsBackWithTheSoundTheOtherGaveThere) {
  std::vector<uint8_t> block = countingFrames(44100, 0);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()), kBasePts);
  std::vector<uint8_t> sink(40000);
  ring->read(40000, sink.data(), 1);  // 10,000 frames
  ring->copyReader(1, 0, 20000);      // 882 frames back
  EXPECT_EQ(ring->readTotalOf(0), 40000 - 4 * 882);
  std::vector<uint8_t> out(400);
  ring->read(400, out.data(), 0);
  EXPECT_EQ(leftAt(out, 0), 10000 - 882);
  EXPECT_EQ(ring->readTotalOf(1), 40000) << "the reader copied from stays";

  // A reader still playing the silence before its first sound.
  ring->reset();
  ring->setSyncMode(true);
  block = countingFrames(44100, 1);
  ring->pushAudio(CHANNEL_PLAYER, block.data(), static_cast<int32_t>(block.size()),
                  kBasePts + 100000);
  ring->setVideoPts(kBasePts);
  ring->alignReaderStart(1, kBasePts, 0, 0);  // 4,410 frames of silence first
  ring->copyReader(1, 0, 10000);              // 441 more
  std::vector<float> planes(2 * 5000);
  ring->pullAudio(0, planes.data(), 5000);
  int silent = 0;
  while (silent < 5000 && planes[static_cast<size_t>(silent)] == 0.0f) ++silent;
  EXPECT_EQ(silent, 4410 + 441);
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
