#include "control/tv_start.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/canvas.h"

namespace {

// One output's wait, run by a thread of its own that sleeps until a wait is
// begun and then until the TV reads, the time runs out, or a newer begin or
// a cancel ends it. The thread is joined when the object goes.
class TvStart {
 public:
  ~TvStart() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  uint64_t begin(int timeoutMs, std::function<void(TvStartOutcome)> start) {
    uint64_t wait = 0;
    {
      std::lock_guard lock(mutex_);
      wait = ++wait_;
      waiting = true;
      read = false;
      timedOut = false;
      armed_ = true;
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      start_ = std::move(start);
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
    return wait;
  }

  void cancel() {
    {
      std::lock_guard lock(mutex_);
      ++wait_;
      waiting = false;
      armed_ = false;
      start_ = nullptr;
    }
    changed_.notify_all();
  }

  void tvRead() {
    {
      std::lock_guard lock(mutex_);
      read = true;
      timedOut = false;
    }
    changed_.notify_all();
  }

  bool current(uint64_t wait) {
    std::lock_guard lock(mutex_);
    return wait_ == wait;
  }

  std::mutex mutex_;
  bool waiting = false;
  bool read = false;
  bool timedOut = false;

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || armed_; });
      if (stopping_) return;
      const uint64_t wait = wait_;
      const bool ended = changed_.wait_until(
          lock, deadline_, [&] { return stopping_ || wait_ != wait || read; });
      if (stopping_) return;
      if (wait_ != wait) continue;  // a newer begin or a cancel
      TvStartOutcome outcome = TvStartOutcome::Read;
      if (!ended) {
        outcome = TvStartOutcome::TimedOut;
        timedOut = true;
      }
      waiting = false;
      armed_ = false;
      auto start = std::move(start_);
      start_ = nullptr;
      // START takes the switch's lock, under which begin and cancel are
      // called: it runs without this one.
      lock.unlock();
      if (start) start(outcome);
      lock.lock();
    }
  }

  std::condition_variable changed_;
  uint64_t wait_ = 0;  // grows with every begin and cancel
  bool armed_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::function<void(TvStartOutcome)> start_;
  std::thread thread_;
};

// One per output for the program's life; their threads are joined when the
// program's statics go.
TvStart tvStarts[kOutputCount];

bool validOutput(int output) { return output >= 0 && output < kOutputCount; }

}  // namespace

uint64_t beginTvStartWait(int output, int timeoutMs, std::function<void(TvStartOutcome)> start) {
  if (!validOutput(output)) return 0;
  return tvStarts[output].begin(timeoutMs, std::move(start));
}

void cancelTvStartWait(int output) {
  if (validOutput(output)) tvStarts[output].cancel();
}

bool tvStartWaitCurrent(int output, uint64_t wait) {
  return validOutput(output) && tvStarts[output].current(wait);
}

void tvStartedReading(int output) {
  if (validOutput(output)) tvStarts[output].tvRead();
}

void forgetTvStart(int output) {
  if (!validOutput(output)) return;
  std::lock_guard lock(tvStarts[output].mutex_);
  tvStarts[output].read = false;
  tvStarts[output].timedOut = false;
}

bool waitingForTv(int output) {
  if (!validOutput(output)) return false;
  std::lock_guard lock(tvStarts[output].mutex_);
  return tvStarts[output].waiting;
}

bool tvHasRead(int output) {
  if (!validOutput(output)) return false;
  std::lock_guard lock(tvStarts[output].mutex_);
  return tvStarts[output].read;
}

bool tvStartTimedOut(int output) {
  if (!validOutput(output)) return false;
  std::lock_guard lock(tvStarts[output].mutex_);
  return tvStarts[output].timedOut;
}
