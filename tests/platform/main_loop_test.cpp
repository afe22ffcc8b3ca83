#include "platform/main_loop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform_test_support.h"

namespace {

using platform_test::Peer;
using platform_test::readFile;
using platform_test::waitUntil;

TEST(MainLoopTest, TimerTicksUntilQuitAndReturnsTheCode) {
  int ticks = 0;
  bool allOnMainThread = true;
  platform::MainLoopHandlers handlers;
  handlers.onTimer = [&] {
    allOnMainThread = allOnMainThread && platform::isMainLoopThread();
    if (++ticks == 10) platform::quitMainLoop(3);
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::runMainLoop(handlers), 3);
  // Ten periods come to 160 ms, so the bound of 120 leaves 40 ms of slack; there is no upper
  // bound, since a busy machine may tick late.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ticks, 10);
  EXPECT_TRUE(allOnMainThread);
  // Ten 16 ms periods, loosely: the timer paces, it does not spin.
  EXPECT_GE(elapsed, std::chrono::milliseconds(120));
}

TEST(MainLoopTest, StoppedTimerDoesNotTick) {
  int ticks = 0;
  platform::MainLoopHandlers handlers;
  handlers.onTimer = [&] { ++ticks; };
  platform::stopTimer();
  // The loop runs for about 100 ms, room for some six periods of 16 ms, so a timer still running
  // would be counted.
  std::thread worker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::quitMainLoop(0);
  });
  platform::runMainLoop(handlers);
  worker.join();
  // The timer is started again so that later tests in this process are not left without ticks.
  platform::startTimer();
  EXPECT_EQ(ticks, 0);
}

TEST(MainLoopTest, WorkFromOtherThreadsRunsOnTheMainThread) {
  std::atomic<int> posted{0};
  bool postedOnMain = false;
  bool waitedOnMain = false;
  bool resultSeenAfterReturn = false;
  std::promise<void> loopRuns;
  std::thread worker([&] {
    int value = 0;
    platform::postToMainLoop([&] {
      postedOnMain = platform::isMainLoopThread();
      ++posted;
      loopRuns.set_value();
    });
    // Without a running loop runOnMainLoop runs the work at once; wait for
    // the loop to run the posted work first.
    loopRuns.get_future().wait();
    // runOnMainLoop returns only after the work ran.
    platform::runOnMainLoop([&] {
      waitedOnMain = platform::isMainLoopThread();
      value = 5;
    });
    // value is a plain int written on the main thread and read here; only the wait inside
    // runOnMainLoop puts the two in order.
    resultSeenAfterReturn = value == 5;
    platform::quitMainLoop(0);
  });
  EXPECT_EQ(platform::runMainLoop({}), 0);
  worker.join();
  EXPECT_EQ(posted, 1);
  EXPECT_TRUE(postedOnMain);
  EXPECT_TRUE(waitedOnMain);
  EXPECT_TRUE(resultSeenAfterReturn);
}

TEST(MainLoopTest, RunOnMainLoopWithoutALoopRunsAtOnce) {
  bool ran = false;
  // If the work were queued for a loop that never runs, the join below would hang.
  std::thread worker([&] { platform::runOnMainLoop([&] { ran = true; }); });
  worker.join();
  EXPECT_TRUE(ran);
}

// Work that only a running loop should do (a player start) is dropped
// without one and runs at once, on the main thread, with one.
TEST(MainLoopTest, WorkPostedWhileTheLoopRunsRunsAndIsDroppedWithoutIt) {
  bool ranWithoutLoop = false;
  std::thread before([&] {
    EXPECT_FALSE(platform::postWhileMainLoopRuns([&] { ranWithoutLoop = true; }));
  });
  before.join();
  bool ranOnMain = false;
  std::thread worker([&] {
    // The loop runs once it has run work of its own.
    platform::runOnMainLoop([] {});
    while (!platform::postWhileMainLoopRuns([&] {
      ranOnMain = platform::isMainLoopThread();
      platform::quitMainLoop(0);
    })) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  platform::MainLoopHandlers handlers;
  EXPECT_EQ(platform::runMainLoop(handlers), 0);
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_FALSE(ranWithoutLoop);
}

// Asked for before the loop runs and while it runs, from another thread.
TEST(MainLoopTest, ARequestedQuitReachesTheQuitHandlerAsASignalDoes) {
  for (const bool beforeTheLoop : {true, false}) {
    bool onMain = false;
    platform::MainLoopHandlers handlers;
    const auto mainThread = std::this_thread::get_id();
    handlers.onQuitSignal = [&] {
      onMain = std::this_thread::get_id() == mainThread;
      platform::quitMainLoop(4);
    };
    if (beforeTheLoop) std::thread(platform::requestQuit).join();
    auto later = std::async(std::launch::async, [&] {
      if (!beforeTheLoop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::requestQuit();
      }
    });
    EXPECT_EQ(platform::runMainLoop(handlers), 4) << beforeTheLoop;
    later.wait();
    EXPECT_TRUE(onMain) << beforeTheLoop;
  }
}

// In a child process, so that the signals never reach the test runner.
TEST(MainLoopTest, SignalsReachTheirHandlersOnTheMainThread) {
  test_support::TempDir folder;
  const std::string out = folder.str() + "/signals";
  Peer peer({"signals", out});
  ASSERT_GT(peer.pid(), 0);
  // By default SIGHUP ends a process, so it is sent only after the child reports that it is ready.
  ASSERT_TRUE(waitUntil([&] { return readFile(out) == "ready\n"; }));
  kill(peer.pid(), SIGHUP);
  ASSERT_TRUE(waitUntil([&] { return readFile(out) == "ready\nreload main\n"; }));
  // SIGTERM waits for the reload line; with both signals pending at once, the order of the lines
  // would not be certain.
  kill(peer.pid(), SIGTERM);
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_EQ(readFile(out), "ready\nreload main\nquit main\n");
}

}  // namespace
