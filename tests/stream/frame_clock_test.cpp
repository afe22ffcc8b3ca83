#include "stream/frame_clock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/canvas.h"
#include "stream/canvas_set.h"

namespace {

// The channel's answers and the posts, seen by the clock's callbacks.
bool channelHasNewPicture = true;
std::vector<int64_t> drawnAt;
struct Post {
  int32_t count;
  bool keepPrevious;
};
std::vector<Post> posts;

bool fakeDraw(int64_t elapsedMs) {
  drawnAt.push_back(elapsedMs);
  return channelHasNewPicture;
}
void fakePost(int32_t count, bool keepPrevious) { posts.push_back({count, keepPrevious}); }

class FrameClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channelHasNewPicture = true;
    drawnAt.clear();
    posts.clear();
    state.clockStart.store(0);
    state.picturesSent = 0.0;
    state.newPictureDrawn = false;
  }
  FrameClockTick tickAt(int64_t ms, bool started = true) {
    return frameClockTick(state, kStart + ms, started, fakeDraw, fakePost);
  }
  // Ticks every 3 ms from FROM until the first post after AFTER; its time.
  int64_t runUntilPostAfter(int64_t from, int64_t after) {
    for (int64_t ms = from;; ms += 3) {
      if (tickAt(ms).posted && ms > after) return ms;
    }
  }
  // Ticks every 3 ms from FROM to TO (inclusive).
  void runTicks(int64_t from, int64_t to, bool started = true) {
    for (int64_t ms = from; ms <= to; ms += 3) tickAt(ms, started);
  }
  static constexpr int64_t kStart = 50000;
  FrameClockState state;
};

TEST_F(FrameClockTest, FirstDuePictureStartsTheTimeLineWithoutAPost) {
  FrameClockTick first = tickAt(0);
  EXPECT_TRUE(first.due);
  EXPECT_FALSE(first.posted);
  EXPECT_EQ(state.clockStart.load(), kStart);
  tickAt(3);
  EXPECT_TRUE(posts.empty());
  EXPECT_NEAR(state.picturesSent, 3 / kFramePeriodMs, 1e-9);
  // Posting starts with the next picture, one count per frame period.
  runTicks(6, 1000);
  ASSERT_FALSE(posts.empty());
  for (const Post& post : posts) {
    EXPECT_EQ(post.count, 1);
    EXPECT_FALSE(post.keepPrevious);
  }
  // About one post per 16.67 ms, never more.
  EXPECT_GE(posts.size(), 58u);
  EXPECT_LE(posts.size(), 60u);
}

TEST_F(FrameClockTest, LatePictureCarriesTheWholeGap) {
  int64_t lastPost = runUntilPostAfter(0, 200);
  double sentBefore = state.picturesSent;
  std::size_t postsBefore = posts.size();
  // No new picture for 40 ms (2.4 periods) after the last post, then one arrives.
  channelHasNewPicture = false;
  int64_t arrival = static_cast<int64_t>((sentBefore + 2.4) * kFramePeriodMs) + 1;
  runTicks(lastPost + 3, arrival - 1);
  EXPECT_EQ(posts.size(), postsBefore);  // nothing new and fewer than four periods
  channelHasNewPicture = true;
  FrameClockTick tick = tickAt(arrival);
  ASSERT_TRUE(tick.posted);
  EXPECT_EQ(tick.count, 2);
  EXPECT_FALSE(tick.keepPrevious);
  EXPECT_DOUBLE_EQ(state.picturesSent, sentBefore + 2);
}

TEST_F(FrameClockTest, StalledChannelRepeatsThePictureInStepsOfAtLeastFour) {
  int64_t lastPost = runUntilPostAfter(0, 100);
  std::size_t postsBefore = posts.size();
  double sentBefore = state.picturesSent;
  channelHasNewPicture = false;
  runTicks(lastPost + 3, 1100);
  ASSERT_GT(posts.size(), postsBefore);
  int32_t periods = 0;
  for (std::size_t i = postsBefore; i < posts.size(); ++i) {
    EXPECT_TRUE(posts[i].keepPrevious);
    EXPECT_EQ(posts[i].count, 4);
    periods += posts[i].count;
  }
  // The stream time still keeps pace with the clock.
  EXPECT_NEAR(state.picturesSent, 1100 / kFramePeriodMs, 4.0);
  EXPECT_DOUBLE_EQ(state.picturesSent, sentBefore + periods);
}

// The clock's thread wakes at the deadline each tick answers. Woken on time
// it draws once per period and posts one period per picture; woken late (a
// busy machine) the next picture carries every period it missed.
TEST_F(FrameClockTest, TicksAtTheirDeadlinesKeepPaceAndCountMissedPeriods) {
  int64_t now = 0;
  for (int i = 0; i < 120; ++i) {
    const FrameClockTick tick = tickAt(now);
    ASSERT_GT(tick.nextDueMs - kStart, now);
    ASSERT_LE(tick.nextDueMs - kStart - now, 17);
    now = tick.nextDueMs - kStart;
  }
  EXPECT_NEAR(static_cast<double>(drawnAt.size()), 120.0, 0.5);
  for (const Post& post : posts) EXPECT_EQ(post.count, 1);
  const std::size_t postsBefore = posts.size();
  const double sentBefore = state.picturesSent;
  // Five periods late.
  const FrameClockTick late = tickAt(now + 5 * 17);
  ASSERT_TRUE(late.posted);
  EXPECT_EQ(posts.size(), postsBefore + 1);
  EXPECT_GE(late.count, 5);
  EXPECT_DOUBLE_EQ(state.picturesSent, sentBefore + late.count);
  EXPECT_NEAR(state.picturesSent, (now + 5 * 17) / kFramePeriodMs, 1.0);
}

// The thread ticks until it is stopped, and stop() returns once it ended.
TEST(FrameClockThread, TicksAtItsDeadlinesUntilStopped) {
  std::atomic<int> ticks{0};
  FrameClock clock;
  ASSERT_TRUE(clock.start([&](int64_t now) {
    ticks.fetch_add(1);
    return now + 1;
  }));
  EXPECT_FALSE(clock.start([](int64_t now) { return now; }));
  while (ticks.load() < 5) std::this_thread::yield();
  clock.stop();
  const int stoppedAt = ticks.load();
  EXPECT_FALSE(clock.running());
  EXPECT_EQ(ticks.load(), stoppedAt);
}

TEST_F(FrameClockTest, StoppedOutputIsDrawnButNeverPosted) {
  runTicks(0, 500, false);
  EXPECT_FALSE(drawnAt.empty());
  EXPECT_TRUE(posts.empty());
  EXPECT_EQ(state.picturesSent, 0.0);
}

TEST_F(FrameClockTest, RestartBeginsANewTimeLine) {
  runTicks(0, 300);
  state.restart();
  posts.clear();
  tickAt(1000);
  EXPECT_EQ(state.clockStart.load(), kStart + 1000);
  EXPECT_TRUE(posts.empty());
  EXPECT_EQ(drawnAt.back(), 0);
}

TEST(CanvasSet, LatestAnswersEachPostedCanvasOnce) {
  auto set = std::make_unique<CanvasSet>();
  int64_t last = 0;
  EXPECT_EQ(set->latest(last), nullptr);  // nothing drawn yet

  int index = set->writeIndex();
  set->buffer(index)[0] = 77;
  set->number(index);
  EXPECT_EQ(set->takeForPost(), index);
  const uint8_t* canvas = set->latest(last);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas, set->buffer(index));
  EXPECT_EQ(canvas[0], 77);
  EXPECT_GT(last, 0);
  EXPECT_EQ(set->latest(last), nullptr);  // same number: none until the next one

  int next = set->writeIndex();
  EXPECT_EQ(next, (index + 1) % kCanvasBuffersPerSet);
  set->number(next);
  set->takeForPost();
  EXPECT_EQ(set->latest(last), set->buffer(next));
}

TEST(CanvasSet, ZeroingOneSetLeavesTheOtherAndIndicesAreBounded) {
  auto one = std::make_unique<CanvasSet>();
  auto two = std::make_unique<CanvasSet>();
  for (int i = 0; i < kCanvasBuffersPerSet; ++i) {
    one->buffer(i)[100] = 1;
    two->buffer(i)[100] = 2;
  }
  one->zero();
  for (int i = 0; i < kCanvasBuffersPerSet; ++i) {
    EXPECT_EQ(one->buffer(i)[100], kBlackLuma);  // black
    EXPECT_EQ(two->buffer(i)[100], 2);
  }
  EXPECT_EQ(one->buffer(4), nullptr);
  EXPECT_EQ(one->buffer(-1), nullptr);
  EXPECT_EQ(one->picturePts(7), -1);
}

// Pages of fresh memory that a set made there has touched.
size_t touchedPages(const void* start, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((bytes + page - 1) / page);
  if (mincore(const_cast<void*>(start), bytes, flags.data()) != 0) return bytes;
  size_t touched = 0;
  for (const unsigned char flag : flags) touched += flag & 1;
  return touched;
}

TEST(CanvasSet, ABufferIsPaintedBlackOnlyWhenFirstAskedFor) {
  // Fresh pages of its own, so what the set touches is what counts.
  const size_t bytes = sizeof(CanvasSet);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  CanvasSet* set = new (memory) CanvasSet;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // An output never driven: its canvases cost a few pages of bookkeeping.
  EXPECT_LE(touchedPages(memory, bytes) * page, 8 * page);
  EXPECT_EQ(set->paintedBuffer(0), nullptr);
  int64_t last = 0;
  EXPECT_EQ(set->latest(last), nullptr);

  const uint8_t* canvas = set->buffer(2);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(set->paintedBuffer(2), canvas);
  EXPECT_EQ(set->paintedBuffer(1), nullptr);
  EXPECT_EQ(canvas[0], kBlackLuma);
  EXPECT_EQ(canvas[kCanvasLumaBytes - 1], kBlackLuma);
  EXPECT_EQ(canvas[kCanvasLumaBytes], kNeutralChroma);
  EXPECT_EQ(canvas[kCanvasBytes - 1], kNeutralChroma);
  EXPECT_GE(touchedPages(memory, bytes) * page, static_cast<size_t>(kCanvasBytes));
  EXPECT_LT(touchedPages(memory, bytes) * page, 2 * static_cast<size_t>(kCanvasBytes));

  // A drawn picture stays as drawn when asked for again.
  set->buffer(2)[0] = 99;
  EXPECT_EQ(set->buffer(2)[0], 99);
  set->~CanvasSet();
  munmap(memory, bytes);
}

}  // namespace
