#include "platform/sleep_inhibitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// A lock the fake system hands out: the write end of a pipe, whose read end
// sees the end of the file once every copy of the lock is closed.
struct FakeSystem {
  std::mutex mutex;
  std::vector<int> readEnds;
  int takes = 0;
  bool refuse = false;
  std::vector<std::string> reports;

  int take(std::string* why) {
    std::lock_guard lock(mutex);
    ++takes;
    if (refuse) {
      *why = "refused by policy";
      return -1;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    readEnds.push_back(ends[0]);
    return ends[1];
  }
  // Whether the lock handed out as number INDEX has been let go.
  bool released(std::size_t index) {
    pollfd entry{readEnds.at(index), POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLIN)) != 0;
  }
  ~FakeSystem() {
    for (const int fd : readEnds) close(fd);
  }
};

TEST(SleepInhibitor, HeldWhileAnyTvPlaysAndLetGoWhenTheLastStops) {
  FakeSystem system;
  {
    platform::SleepInhibitor inhibitor([&](std::string* why) { return system.take(why); },
                                       [&](const std::string& line) { system.reports.push_back(line); });
    EXPECT_FALSE(inhibitor.settledLockHeld());

    inhibitor.setPlaying(0, true);
    inhibitor.setPlaying(2, true);
    inhibitor.setPlaying(0, true);  // the same TV again changes nothing
    EXPECT_TRUE(inhibitor.settledLockHeld());
    EXPECT_EQ(system.takes, 1);

    inhibitor.setPlaying(0, false);
    EXPECT_TRUE(inhibitor.settledLockHeld());
    EXPECT_FALSE(system.released(0));

    inhibitor.setPlaying(2, false);
    EXPECT_FALSE(inhibitor.settledLockHeld());
    EXPECT_TRUE(system.released(0));

    // Playing again takes a new lock; the inhibitor going away lets it go.
    inhibitor.setPlaying(1, true);
    EXPECT_TRUE(inhibitor.settledLockHeld());
    EXPECT_EQ(system.takes, 2);
    EXPECT_FALSE(system.released(1));
  }
  EXPECT_TRUE(system.released(1));
  EXPECT_TRUE(system.reports.empty());
}

TEST(SleepInhibitor, ARefusedLockIsReportedAndTriedAgainAtTheNextPlay) {
  FakeSystem system;
  system.refuse = true;
  platform::SleepInhibitor inhibitor([&](std::string* why) { return system.take(why); },
                                     [&](const std::string& line) { system.reports.push_back(line); });
  inhibitor.setPlaying(0, true);
  EXPECT_FALSE(inhibitor.settledLockHeld());
  ASSERT_EQ(system.reports.size(), 1u);
  EXPECT_EQ(system.reports[0], "cannot keep the machine awake while a TV plays: refused by policy");

  inhibitor.setPlaying(0, false);
  {
    std::lock_guard lock(system.mutex);
    system.refuse = false;
  }
  inhibitor.setPlaying(0, true);
  EXPECT_TRUE(inhibitor.settledLockHeld());
  EXPECT_EQ(system.takes, 2);
}

}  // namespace
