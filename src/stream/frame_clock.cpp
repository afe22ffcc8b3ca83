#include "stream/frame_clock.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/clock.h"

FrameClockTick frameClockTick(FrameClockState& state, int64_t now, bool outputStarted,
                              const FrameDrawFn& draw, const FramePostFn& post) {
  FrameClockTick tick;
  int64_t start = state.clockStart.load();
  if (start == 0) {
    state.clockStart.store(now);
    start = now;
    state.picturesSent = 0.0;
    state.newPictureDrawn = false;
  }
  int64_t elapsed = now - start;
  double t = static_cast<double>(elapsed) / kFramePeriodMs;
  tick.nextDueMs =
      start + static_cast<int64_t>(std::ceil((std::floor(t) + 1.0) * kFramePeriodMs));
  tick.due = t >= static_cast<double>(static_cast<int64_t>(state.picturesSent));
  if (tick.due && draw(elapsed)) state.newPictureDrawn = true;
  if (!outputStarted || !tick.due) return tick;

  if (state.picturesSent == 0.0) {
    state.picturesSent = t;  // the time line starts here
    return tick;
  }
  double d = t - state.picturesSent;
  auto n = static_cast<int32_t>(d);  // toward zero
  if (state.newPictureDrawn) {
    if (n == 0 && d >= 0.5) n = 1;
    if (n <= 0) return tick;
    tick.keepPrevious = false;
    state.newPictureDrawn = false;
  } else {
    if (n <= 3) return tick;
    tick.keepPrevious = true;
  }
  tick.posted = true;
  tick.count = n;
  post(n, tick.keepPrevious);
  state.picturesSent += n;
  return tick;
}

FrameClock::~FrameClock() { stop(); }

bool FrameClock::start(TickFn tick) {
  if (thread_.joinable()) return false;
  tick_ = std::move(tick);
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    woken_ = false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void FrameClock::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void FrameClock::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FrameClock::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    woken_ = false;
    lock.unlock();
    const int64_t now = clockMs();
    const int64_t due = tick_(now);
    lock.lock();
    // The clock's milliseconds and steady_clock run alike; the wait is for
    // the time left until the deadline.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(due > now ? due - now : 0);
    changed_.wait_until(lock, until, [this] { return stopping_ || woken_; });
  }
}
