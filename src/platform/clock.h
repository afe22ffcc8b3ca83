#pragma once
#include <atomic>
#include <cstdint>

// Milliseconds of the monotonic clock. Every call also stores its reading in
// lastClockMs, which hot paths read instead of asking the clock again.
int64_t clockMs();
extern std::atomic<int64_t> lastClockMs;

// The same clock with fractions of a millisecond (for capture timestamps
// that other programs compare with clockMs()).
double preciseClockMs();

// Milliseconds of the wall clock since the epoch (the "system timer").
int64_t wallClockMs();

void sleepMs(int64_t ms);
