/*
 * Reads the steady clock for intervals and the system clock for calendar time, which can jump when
 * the time is set.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

// Stays 0 until the first clockMs call; preciseClockMs does not update it.
std::atomic<int64_t> lastClockMs{0};

int64_t clockMs() {
  using namespace std::chrono;
  const int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  lastClockMs.store(now, std::memory_order_relaxed);
  return now;
}

double preciseClockMs() {
  using namespace std::chrono;
  return static_cast<double>(
             duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) /
         1000.0;
}

int64_t wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void sleepMs(int64_t ms) {
  // Zero and negative waits return at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
