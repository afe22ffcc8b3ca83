#include "control/tv_start.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/canvas.h"

namespace {

struct TvStart {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t wait = 0;  // grows with every begin and cancel
  bool waiting = false;
  bool read = false;
  bool timedOut = false;
};

// Never destroyed: a wait's thread may still be waiting while the process
// exits.
TvStart* const tvStarts = new TvStart[kOutputCount];

bool validOutput(int output) { return output >= 0 && output < kOutputCount; }

void awaitTv(int output, uint64_t wait, int timeoutMs,
             const std::function<void(TvStartOutcome)>& start) {
  TvStart& state = tvStarts[output];
  TvStartOutcome outcome = TvStartOutcome::Read;
  {
    std::unique_lock lock(state.mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool ended = state.changed.wait_until(
        lock, deadline, [&] { return state.wait != wait || state.read; });
    if (state.wait != wait) return;
    if (!ended) {
      outcome = TvStartOutcome::TimedOut;
      state.timedOut = true;
    }
    state.waiting = false;
  }
  start(outcome);
}

}  // namespace

uint64_t beginTvStartWait(int output, int timeoutMs, std::function<void(TvStartOutcome)> start) {
  if (!validOutput(output)) return 0;
  TvStart& state = tvStarts[output];
  uint64_t wait = 0;
  {
    std::lock_guard lock(state.mutex);
    wait = ++state.wait;
    state.waiting = true;
    state.read = false;
    state.timedOut = false;
  }
  state.changed.notify_all();
  std::thread(awaitTv, output, wait, timeoutMs, std::move(start)).detach();
  return wait;
}

void cancelTvStartWait(int output) {
  if (!validOutput(output)) return;
  TvStart& state = tvStarts[output];
  {
    std::lock_guard lock(state.mutex);
    ++state.wait;
    state.waiting = false;
  }
  state.changed.notify_all();
}

bool tvStartWaitCurrent(int output, uint64_t wait) {
  if (!validOutput(output)) return false;
  std::lock_guard lock(tvStarts[output].mutex);
  return tvStarts[output].wait == wait;
}

void tvStartedReading(int output) {
  if (!validOutput(output)) return;
  TvStart& state = tvStarts[output];
  {
    std::lock_guard lock(state.mutex);
    state.read = true;
    state.timedOut = false;
  }
  state.changed.notify_all();
}

void forgetTvStart(int output) {
  if (!validOutput(output)) return;
  std::lock_guard lock(tvStarts[output].mutex);
  tvStarts[output].read = false;
  tvStarts[output].timedOut = false;
}

bool waitingForTv(int output) {
  if (!validOutput(output)) return false;
  std::lock_guard lock(tvStarts[output].mutex);
  return tvStarts[output].waiting;
}

bool tvHasRead(int output) {
  if (!validOutput(output)) return false;
  std::lock_guard lock(tvStarts[output].mutex);
  return tvStarts[output].read;
}

bool tvStartTimedOut(int output) {
  if (!validOutput(output)) return false;
  std::lock_guard lock(tvStarts[output].mutex);
  return tvStarts[output].timedOut;
}
