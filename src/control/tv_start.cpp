/*
 * Runs one wait at a time on a thread that the first begin starts and later ones reuse. Callers
 * change the state under the mutex and notify; run() compares the wait number it noted with the
 * current one, then drops the wait or calls its start function with the outcome.
 */
#include "control/tv_start.h"

TvStartWait::~TvStartWait() { stop(); }

void TvStartWait::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ++wait_;
    armed_ = false;
    waiting_ = false;
    start_ = nullptr;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

uint64_t TvStartWait::begin(int timeoutMs, std::function<void(TvStartOutcome)> start) {
  uint64_t wait = 0;
  {
    std::lock_guard lock(mutex_);
    wait = ++wait_;
    waiting_ = true;
    // An earlier read must not end this wait: only one that comes after begin counts.
    read_ = false;
    timedOut_ = false;
    armed_ = true;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    start_ = std::move(start);
    if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
  return wait;
}

void TvStartWait::cancel() {
  {
    std::lock_guard lock(mutex_);
    ++wait_;
    waiting_ = false;
    armed_ = false;
    start_ = nullptr;
  }
  changed_.notify_all();
}

bool TvStartWait::current(uint64_t wait) {
  std::lock_guard lock(mutex_);
  return wait_ == wait;
}

void TvStartWait::tvStartedReading() {
  {
    std::lock_guard lock(mutex_);
    read_ = true;
    timedOut_ = false;
  }
  changed_.notify_all();
}

void TvStartWait::forget() {
  std::lock_guard lock(mutex_);
  read_ = false;
  timedOut_ = false;
}

bool TvStartWait::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool TvStartWait::tvHasRead() {
  std::lock_guard lock(mutex_);
  return read_;
}

bool TvStartWait::timedOut() {
  std::lock_guard lock(mutex_);
  return timedOut_;
}

void TvStartWait::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || armed_; });
    if (stopping_) return;
    const uint64_t wait = wait_;
    // The result is the condition's value, not whether time was left, so a read noticed just as
    // the deadline passes still counts as Read.
    const bool ended =
        changed_.wait_until(lock, deadline_, [&] { return stopping_ || wait_ != wait || read_; });
    if (stopping_) return;
    // After a begin, armed_ is still true and the loop takes up the new deadline at once; after a
    // cancel it sleeps.
    if (wait_ != wait) continue;  // a newer begin or a cancel
    TvStartOutcome outcome = TvStartOutcome::Read;
    if (!ended) {
      outcome = TvStartOutcome::TimedOut;
      timedOut_ = true;
    }
    waiting_ = false;
    armed_ = false;
    // Moved out before unlocking, so a begin made meanwhile can store its own function without
    // touching the one about to run.
    auto start = std::move(start_);
    start_ = nullptr;
    // START takes the switch's lock, under which begin and cancel are
    // called: it runs without this one.
    lock.unlock();
    if (start) start(outcome);
    lock.lock();
  }
}
