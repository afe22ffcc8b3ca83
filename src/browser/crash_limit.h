#pragma once
#include <chrono>
#include <deque>

// Counts the crashes of a page's renderer: a page that crashes again and
// again (it runs out of memory each time) is not loaded again after the
// limit's crash.
class CrashLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kCrashes = 3;
  static constexpr std::chrono::seconds kWithin{60};

  // Notes a crash at NOW. True for the kCrashes-th crash within kWithin:
  // the page is not to be loaded again; counting then starts afresh.
  bool crashed(Clock::time_point now);
  // Another page: its crashes are counted from none.
  void forget() { crashes_.clear(); }

 private:
  std::deque<Clock::time_point> crashes_;
};
