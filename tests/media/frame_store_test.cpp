#include "media/frame_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/failure_observer.h"
#include "media/audio_sync_ring.h"
#include "shared_state_fakes.h"

namespace {

// What the store reports, kept for the test to look at.
class RecordedFailures final : public FailureObserver {
 public:
  void failed(const Failure& failure) override {
    std::lock_guard lock(mutex_);
    reasons_.push_back(failure.reason);
  }
  std::vector<std::string> reasons() {
    std::lock_guard lock(mutex_);
    return reasons_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> reasons_;
};

// The store of the running test and the sound ring its player source
// starts; both built afresh for every test.
RecordedFailures* g_failures = nullptr;
FrameStore* g_store = nullptr;
AudioSyncRing* g_sound = nullptr;
FrameStore& store() { return *g_store; }

constexpr int64_t kFirstPts = 5000000;
constexpr uint32_t kSmall = 64;

// Publishes one player picture whose bytes all hold FILL.
int publishPicture(int source, int64_t pts, uint8_t fill = 0) {
  uint8_t* buffer = store().acquireWriteSlot(source, kSmall);
  if (buffer == nullptr) return -2;
  std::memset(buffer, fill, kSmall);
  int index = -1;
  for (int i = 0; i < kSlotsPerSource; ++i)
    if (store().frameSlot(source, i).buffer == buffer) index = i;
  store().commitVideoFrame(source, pts, 4, 4);
  return index;
}

int publishCaptured(int source, int64_t pts) {
  uint8_t* buffer = store().acquireCaptureSlot(source, kSmall, 4, 4, 3);
  int index = -1;
  for (int i = 0; i < kSlotsPerSource; ++i)
    if (store().frameSlot(source, i).buffer == buffer) index = i;
  store().commitCapturedFrame(source, pts);
  return index;
}

int indexOf(const FrameSlot* slot, int source) {
  for (int i = 0; i < kSlotsPerSource; ++i)
    if (&store().frameSlot(source, i) == slot) return i;
  return -1;
}

class FrameStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_failures = &failures_;
    g_store = &store_;
    g_sound = sound_.get();
    store_.bindSound(SOURCE_PLAYER, g_sound);
    fakes::clearRecords();
  }
  void TearDown() override { g_store = nullptr; }

  RecordedFailures failures_;
  FrameStore store_{failures_};
  std::unique_ptr<AudioSyncRing> sound_ = std::make_unique<AudioSyncRing>();
};

TEST_F(FrameStoreTest, WritersFillFromTheTopAndThenOverwriteTheOldestUnlockedPicture) {
  constexpr int kLast = kSlotsPerSource - 1;
  EXPECT_EQ(publishPicture(SOURCE_PLAYER, kFirstPts), kLast);
  EXPECT_EQ(publishPicture(SOURCE_PLAYER, kFirstPts + 1), kLast - 1);
  for (int i = 2; i < kSlotsPerSource; ++i) publishPicture(SOURCE_PLAYER, kFirstPts + i);
  // All published: the last slot holds the oldest picture.
  EXPECT_EQ(publishPicture(SOURCE_PLAYER, kFirstPts + 100), kLast);
  // The one below now holds the oldest; a reader that holds it keeps it.
  FrameSlot& held = store().frameSlot(SOURCE_PLAYER, kLast - 1);
  held.locked.store(kSlotReaderLocked);
  EXPECT_EQ(publishPicture(SOURCE_PLAYER, kFirstPts + 101), kLast - 2);
  // A consumed slot is the first choice again.
  store().releaseFrame(&held);
  EXPECT_EQ(publishPicture(SOURCE_PLAYER, kFirstPts + 102), kLast - 1);
}

TEST_F(FrameStoreTest, WithNoSlotFreeThePictureGoesToScratchAndIsDropped) {
  for (int i = 0; i < kSlotsPerSource; ++i) publishPicture(SOURCE_PLAYER, kFirstPts + i);
  for (int i = 0; i < kSlotsPerSource; ++i)
    store().frameSlot(SOURCE_PLAYER, i).locked.store(kSlotReaderLocked);
  EXPECT_EQ(publishPicture(SOURCE_PLAYER, kFirstPts + 500, 0xEE), -1);
  for (int i = 0; i < kSlotsPerSource; ++i) {
    EXPECT_NE(store().frameSlot(SOURCE_PLAYER, i).pts.load(), kFirstPts + 500);
    EXPECT_NE(store().frameSlot(SOURCE_PLAYER, i).buffer[0], 0xEE);
  }
  ASSERT_EQ(g_failures->reasons().size(), 1u);
  EXPECT_EQ(g_failures->reasons()[0], "Locking error in Chromium Direct Streaming");
  // A reset leaves slots with their readers: hand them back.
  for (int i = 0; i < kSlotsPerSource; ++i)
    store().unlockFrame(&store().frameSlot(SOURCE_PLAYER, i));
}

// The delay is the caller's; 45 frames (0.75 s) makes round figures.
constexpr int kDelay = 45;

TEST_F(FrameStoreTest, FrameForTimePicksThePictureDueFortyFiveFramesBehind) {
  EXPECT_EQ(store().frameForTime(SOURCE_PLAYER, 1000, kDelay).status, FrameLookup::NoSource);
  for (int i = 0; i < kSlotsPerSource; ++i)
    publishPicture(SOURCE_PLAYER, kFirstPts + i * kFramePeriodUs);
  // Target = elapsed - 749,970 us + first pts.
  struct Case {
    int64_t tMs;
    int expectedPicture;  // -1: none within one frame period
  } cases[] = {
      {1000, -1},          // starts the playout clock; target lies before the first picture
      {1000 + 700, -1},    // still 49,970 us before the first picture
      {1000 + 750, 0},     // 30 us after picture 0
      {1000 + 1000, 15},   // 250,030 us: picture 15 is 40 us away
      {1000 + 1000, 16},   // 15 consumed; 16 is 16,626 us away, inside the window
      {1000 + 1000, -1},   // 14 is 16,706 us away: outside
      {1000 + 1500, 45},
      {1000 + 5000, -1},   // long past the newest picture
  };
  bool pictureSeen = false;
  for (const Case& c : cases) {
    FrameResult result = store().frameForTime(SOURCE_PLAYER, c.tMs, kDelay);
    pictureSeen = pictureSeen || result.status == FrameLookup::Found;
    // The sound stays off until the first picture is taken, then stays on.
    EXPECT_EQ(g_sound->audioEnabled(), pictureSeen) << c.tMs;
    if (c.expectedPicture < 0) {
      EXPECT_EQ(result.status, FrameLookup::None) << c.tMs;
      continue;
    }
    ASSERT_EQ(result.status, FrameLookup::Found) << c.tMs;
    EXPECT_EQ(result.slot->pts.load(), kFirstPts + c.expectedPicture * kFramePeriodUs);
    EXPECT_EQ(result.slot->locked.load(), kSlotReaderLocked);
    store().releaseFrame(result.slot);
    EXPECT_EQ(result.slot->ready.load(), 0);
    EXPECT_EQ(result.slot->locked.load(), kSlotFree);
  }
}

// A pause holds playout at the picture shown last; the pictures that were
// waiting play on resume, moved later by the pause as the player's own stamps
// of what follows are, and so does the source's end.
TEST_F(FrameStoreTest, AHeldSourceStandsAndGoesOnWithThePicturesThatWaitedMovedByThePause) {
  for (int i = 0; i < 60; ++i) publishPicture(SOURCE_PLAYER, kFirstPts + i * kFramePeriodUs);
  const int64_t endBefore = store().sourceEndPts(SOURCE_PLAYER);
  const auto pictureAt = [](int64_t tMs) -> int {
    FrameResult result = store().frameForTime(SOURCE_PLAYER, tMs, kDelay);
    if (result.status != FrameLookup::Found) return -1;
    const int picture = static_cast<int>((result.slot->pts.load() - kFirstPts) / kFramePeriodUs);
    store().releaseFrame(result.slot);
    return picture;
  };
  store().frameForTime(SOURCE_PLAYER, 1000, kDelay);  // starts the playout clock
  EXPECT_EQ(pictureAt(2000), 15);
  fakes::setClockMs(50000);
  store().holdPlayout(SOURCE_PLAYER);
  EXPECT_TRUE(store().playoutHeld(SOURCE_PLAYER));
  const int64_t heldAt = store().playoutPts(SOURCE_PLAYER);
  for (int64_t t : {2017, 2500, 4000}) EXPECT_EQ(pictureAt(t), -1) << t;
  EXPECT_EQ(store().playoutPts(SOURCE_PLAYER), heldAt);

  fakes::setClockMs(52000);
  EXPECT_EQ(store().resumePlayout(SOURCE_PLAYER), 2000000);
  EXPECT_FALSE(store().playoutHeld(SOURCE_PLAYER));
  EXPECT_EQ(store().sourceEndPts(SOURCE_PLAYER), endBefore + 2000000);
  // Two seconds of the clock later, playout is where it stood, one picture
  // on; the pictures now carry stamps 120 periods later.
  constexpr int kPausePictures = 120;
  EXPECT_EQ(pictureAt(4017), 16 + kPausePictures);
  EXPECT_EQ(pictureAt(4500), 45 + kPausePictures);
  // Resuming what is not held moves nothing.
  EXPECT_EQ(store().resumePlayout(SOURCE_PLAYER), 0);
  EXPECT_EQ(store().sourceEndPts(SOURCE_PLAYER), endBefore + 2000000);
}

// A captured source runs on its own clock: its pictures stand some phase
// off the frame clock's periods. The clock asks again a few milliseconds
// later while a period's picture waits to be posted. Each period must end
// with the picture nearest its last asking, never with the next one merely
// because it lies within a period: a picture taken early leaves its
// successor's period to the one after, and so on, and the pictures then
// stand up to a period ahead of the sound laid on the stream's time line.
TEST_F(FrameStoreTest, ACapturedPictureNearestItsPeriodStandsUntilTheNextIsNearer) {
  constexpr int kPeriods = 30;
  constexpr int64_t kAskAgainMs[] = {0, 3, 6};
  for (const int64_t phaseUs : {1000, 5000, -6000}) {
    store().resetSource(SOURCE_WEB);
    publishCaptured(SOURCE_WEB, kFirstPts);
    for (int i = 1; i <= kPeriods + 1; ++i)
      publishCaptured(SOURCE_WEB, kFirstPts + i * kFramePeriodUs + phaseUs);
    // Starts the playout clock at the first picture.
    FrameResult first = store().frameForTime(SOURCE_WEB, 1000, 0);
    ASSERT_EQ(first.status, FrameLookup::Found);
    store().releaseFrame(first.slot);
    for (int k = 1; k < kPeriods; ++k) {
      const int64_t periodMs = 1000 + (k * kFramePeriodUs + 500) / 1000;
      int64_t shown = -1;
      for (const int64_t again : kAskAgainMs) {
        FrameResult result = store().frameForTime(SOURCE_WEB, periodMs + again, 0);
        if (result.status != FrameLookup::Found) continue;
        shown = result.slot->pts.load();
        store().releaseFrame(result.slot);
      }
      const int64_t lastAskedPts = kFirstPts + (periodMs + kAskAgainMs[2] - 1000) * 1000;
      ASSERT_GE(shown, 0) << "phase " << phaseUs << " period " << k;
      EXPECT_LE(std::abs(shown - lastAskedPts), kFramePeriodUs / 2)
          << "phase " << phaseUs << " period " << k;
    }
  }
}

// What the end of a media waits for, and what the pipeline's checks count:
// how far playout has got, where the media ends, pictures delivered, shown
// and lost unseen, and how many waited at once.
TEST_F(FrameStoreTest, CountersAndPositionsTellWhatTheScreenHasShownOfTheSource) {
  EXPECT_EQ(store().sourceEndPts(SOURCE_PLAYER), 0);
  EXPECT_EQ(store().playoutPts(SOURCE_PLAYER), 0);
  // Five more pictures than slots: the five oldest are lost unseen.
  for (int i = 0; i < kSlotsPerSource + 5; ++i)
    publishPicture(SOURCE_PLAYER, kFirstPts + i * kFramePeriodUs);
  const int64_t lastPicture = kFirstPts + (kSlotsPerSource + 4) * kFramePeriodUs;
  EXPECT_EQ(store().deliveredPictureCount(SOURCE_PLAYER), kSlotsPerSource + 5);
  EXPECT_EQ(store().droppedPictureCount(SOURCE_PLAYER), 5);
  EXPECT_EQ(store().mostPicturesWaiting(SOURCE_PLAYER), kSlotsPerSource);
  EXPECT_EQ(store().sourceEndPts(SOURCE_PLAYER), lastPicture);
  // Sound that lasts beyond the last picture moves the end; earlier sound
  // does not.
  store().extendSourceEnd(SOURCE_PLAYER, lastPicture + 40000);
  store().extendSourceEnd(SOURCE_PLAYER, kFirstPts);
  EXPECT_EQ(store().sourceEndPts(SOURCE_PLAYER), lastPicture + 40000);

  // Playout follows frameForTime's target, with or without a picture there.
  store().frameForTime(SOURCE_PLAYER, 1000, kDelay);
  EXPECT_EQ(store().playoutPts(SOURCE_PLAYER), kFirstPts - kDelay * kFramePeriodUs);
  FrameResult shown = store().frameForTime(SOURCE_PLAYER, 1000 + 750 + 100, kDelay);
  ASSERT_EQ(shown.status, FrameLookup::Found);
  store().releaseFrame(shown.slot);
  EXPECT_EQ(store().playoutPts(SOURCE_PLAYER), kFirstPts + 100000 + 30);
  EXPECT_EQ(store().shownPictureCount(SOURCE_PLAYER), 1);

  store().resetSource(SOURCE_PLAYER);
  EXPECT_EQ(store().sourceEndPts(SOURCE_PLAYER), 0);
  EXPECT_EQ(store().playoutPts(SOURCE_PLAYER), 0);
  EXPECT_EQ(store().deliveredPictureCount(SOURCE_PLAYER), 0);
  EXPECT_EQ(store().droppedPictureCount(SOURCE_PLAYER), 0);
  EXPECT_EQ(store().shownPictureCount(SOURCE_PLAYER), 0);
  EXPECT_EQ(store().mostPicturesWaiting(SOURCE_PLAYER), 0);
}

TEST_F(FrameStoreTest, LockedPicturesAreNeverHandedOutTwice) {
  publishPicture(SOURCE_PLAYER, kFirstPts);
  FrameResult first =
      store().frameForTime(SOURCE_PLAYER, 0, 0);  // the playout clock starts at 0 ms
  ASSERT_EQ(first.status, FrameLookup::Found);
  EXPECT_EQ(store().frameForTime(SOURCE_PLAYER, 0, 0).status, FrameLookup::None);
  // A playout clock that started at 0 ms stays anchored there.
  store().releaseFrame(first.slot);
  publishPicture(SOURCE_PLAYER, kFirstPts + 1000 * 1000);
  FrameResult later = store().frameForTime(SOURCE_PLAYER, 1000, 0);
  ASSERT_EQ(later.status, FrameLookup::Found);
  EXPECT_EQ(later.slot->pts.load(), kFirstPts + 1000 * 1000);
  store().releaseFrame(later.slot);
}

TEST_F(FrameStoreTest, LatestFrameTakesTheNewestCaptureAndCountsOutOfSequenceDeliveries) {
  EXPECT_EQ(store().latestFrame(SOURCE_WEB), nullptr);
  int first = publishCaptured(SOURCE_WEB, kFirstPts);
  publishCaptured(SOURCE_WEB, kFirstPts + kFramePeriodUs);
  int newest = publishCaptured(SOURCE_WEB, kFirstPts + 2 * kFramePeriodUs);

  FrameSlot* latest = store().latestFrame(SOURCE_WEB);
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(indexOf(latest, SOURCE_WEB), newest);
  EXPECT_EQ(latest->sequence.load(), store().frameSlot(SOURCE_WEB, newest).sequence.load());
  EXPECT_EQ(latest->ready.load(), 1);  // not consumed
  EXPECT_NE(latest->locked.load(), kSlotFree);
  store().unlockFrame(latest);

  // The clock now takes the first picture, older than the one just shown.
  int32_t before = store().outOfSequenceCount();
  FrameResult old = store().frameForTime(SOURCE_WEB, 2000, 0);
  ASSERT_EQ(old.status, FrameLookup::Found);
  EXPECT_EQ(indexOf(old.slot, SOURCE_WEB), first);
  EXPECT_EQ(store().outOfSequenceCount(), before + 1);
  std::vector<std::string> lines = fakes::statusLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("4: possible out of sequence frame (", 0), 0u) << lines.back();
  store().releaseFrame(old.slot);
}

TEST_F(FrameStoreTest, ResetForgetsPicturesAndTheFirstPts) {
  publishPicture(SOURCE_PLAYER, kFirstPts);
  EXPECT_TRUE(store().sourceStarted(SOURCE_PLAYER));
  store().resetSource(SOURCE_PLAYER);
  EXPECT_FALSE(store().sourceStarted(SOURCE_PLAYER));
  EXPECT_EQ(store().frameForTime(SOURCE_PLAYER, 5, 0).status, FrameLookup::NoSource);
  EXPECT_EQ(publishPicture(SOURCE_PLAYER, kFirstPts + 7), kSlotsPerSource - 1);
  EXPECT_EQ(store().sourceFirstPts(SOURCE_PLAYER), kFirstPts + 7);
  // The new source turns the sound on again with its own first picture.
  FrameResult first = store().frameForTime(SOURCE_PLAYER, 5, 0);
  ASSERT_EQ(first.status, FrameLookup::Found);
  store().releaseFrame(first.slot);
  EXPECT_TRUE(g_sound->audioEnabled());
  g_sound->setAudioEnabled(false);
  store().resetSource(SOURCE_PLAYER);
  publishPicture(SOURCE_PLAYER, kFirstPts);
  first = store().frameForTime(SOURCE_PLAYER, 5, 0);
  ASSERT_EQ(first.status, FrameLookup::Found);
  store().releaseFrame(first.slot);
  EXPECT_TRUE(g_sound->audioEnabled());
}

// A writer and two readers at full speed: every picture a reader gets must be
// whole (all its bytes from one write), which fails when slots change hands
// unsafely. Run under ThreadSanitizer.
TEST_F(FrameStoreTest, ConcurrentWriterAndReadersSeeOnlyWholePictures) {
  constexpr int kPictures = 3000;
  constexpr uint32_t kBytes = 4096;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> taken{0};
  auto check = [&](const FrameSlot* slot) {
    uint8_t expected = static_cast<uint8_t>(slot->pts.load() & 0xff);
    for (uint32_t i = 0; i < kBytes; ++i)
      if (slot->buffer[i] != expected) {
        torn.fetch_add(1);
        return;
      }
    taken.fetch_add(1);
  };
  std::thread writer([&] {
    for (int n = 1; n <= kPictures; ++n) {
      int64_t pts = kFirstPts + n;
      uint8_t* buffer = store().acquireCaptureSlot(SOURCE_WEB, kBytes, 32, 32, 3);
      std::memset(buffer, static_cast<int>(pts & 0xff), kBytes);
      store().commitCapturedFrame(SOURCE_WEB, pts);
      if (n % 64 == 0) std::this_thread::yield();
    }
    done.store(true);
  });
  std::thread clock([&] {
    int64_t t = 0;
    while (!done.load()) {
      FrameResult r = store().frameForTime(SOURCE_WEB, t, 0);
      if (r.status == FrameLookup::Found) {
        check(r.slot);
        store().releaseFrame(r.slot);
      }
      t = (t + 1) % 4;
    }
  });
  std::thread images([&] {
    while (!done.load()) {
      FrameSlot* slot = store().latestFrame(SOURCE_WEB);
      if (slot != nullptr) {
        check(slot);
        store().unlockFrame(slot);
      }
    }
  });
  writer.join();
  clock.join();
  images.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(taken.load(), 0);
}

}  // namespace
