// The main loop without a display: one poll over the work and signal
// descriptors, with the 16 ms timer as the poll's deadline.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/main_loop_internal.h"

namespace platform::detail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimerPeriod = std::chrono::milliseconds(16);

}  // namespace

int runHeadlessLoop(const MainLoopHandlers& handlers) {
  pollfd watched[3] = {{postedWorkFd(), POLLIN, 0}, {sentWorkFd(), POLLIN, 0}, {signalFd(), POLLIN, 0}};
  bool timerOn = false;
  Clock::time_point nextTick{};
  int code = 0;
  while (!quitRequested(&code)) {
    const bool wanted = timerWanted();
    if (wanted && !timerOn) nextTick = Clock::now() + kTimerPeriod;
    timerOn = wanted;

    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (timerOn) {
      const auto left = std::max(Clock::duration::zero(), nextTick - Clock::now());
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
      timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
      timeoutPointer = &timeout;
    }
    ppoll(watched, 3, timeoutPointer, nullptr);

    if (watched[2].revents & POLLIN) dispatchSignals(handlers);
    if (watched[1].revents & POLLIN) runSentWork();
    if (watched[0].revents & POLLIN) runPostedWork();
    if (quitRequested(&code)) break;

    if (timerOn && timerWanted() && Clock::now() >= nextTick) {
      // Ticks that were missed while a handler ran are dropped, not bunched.
      nextTick += kTimerPeriod;
      if (nextTick <= Clock::now()) nextTick = Clock::now() + kTimerPeriod;
      if (handlers.onTimer) handlers.onTimer();
    }
  }
  return code;
}

}  // namespace platform::detail
