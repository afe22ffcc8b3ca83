#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The wait between telling an output's TV to play and the TV's first real
// read of the stream. The TV is told to play as soon as the output runs; what
// the output shows next (the intro) starts when the TV reads, so the TV sees
// it whole and live, or when the TV has not read within the start timeout.
//
// One per output. Its thread sleeps until a wait is begun and then until the
// TV reads, the time runs out, or a newer begin or a cancel ends it; it is
// joined when the object goes.

enum class TvStartOutcome { Read, TimedOut };

class TvStartWait {
 public:
  TvStartWait() = default;
  TvStartWait(const TvStartWait&) = delete;
  TvStartWait& operator=(const TvStartWait&) = delete;
  ~TvStartWait();

  // Waits for the TV; then calls START (on the wait's thread) with what
  // ended the wait. A new begin or a cancel ends an earlier wait without
  // calling its START. TIMEOUTMS: how long the TV may take. Returns the
  // wait's number: START may find a newer wait begun while it was on its way
  // (current() tells).
  uint64_t begin(int timeoutMs, std::function<void(TvStartOutcome)> start);
  void cancel();
  // Ends the wait for good and waits for a START already on its way (never
  // from START itself); later begins start nothing.
  void stop();
  bool current(uint64_t wait);

  // The live-read listener's side: the TV reads its stream. Ends the wait
  // (when one runs) and is remembered until the next Play.
  void tvStartedReading();
  // Forgets the TV's read and a timeout: a new Play is on its way.
  void forget();

  bool waiting();
  // The TV has read its stream since it was last told to play.
  bool tvHasRead();
  // The last wait ran out without a read, and none came since.
  bool timedOut();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t wait_ = 0;  // grows with every begin and cancel
  bool armed_ = false;
  bool stopping_ = false;
  bool waiting_ = false;
  bool read_ = false;
  bool timedOut_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::function<void(TvStartOutcome)> start_;
  std::thread thread_;
};
