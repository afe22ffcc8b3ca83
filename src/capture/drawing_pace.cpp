/*
 * Collects plausible gaps between pictures in a ring and answers with their median, so one odd gap
 * hardly shifts the pace.
 */
#include "capture/drawing_pace.h"

#include <algorithm>

namespace capture {

void DrawingPace::drawn(double drawnMs) {
  const double interval = lastMs_ < 0 ? -1.0 : drawnMs - lastMs_;
  // Moved on even when the gap is rejected below, so after a pause the next gap counts from the
  // newest picture.
  lastMs_ = drawnMs;
  if (interval < kShortestFrameMs || interval > kLongestFrameMs) return;
  intervals_[next_] = interval;
  next_ = (next_ + 1) % kIntervals;
  count_ = std::min(count_ + 1, kIntervals);
}

double DrawingPace::frameMs() const {
  if (count_ < kFewestIntervals) return kDefaultFrameMs;
  std::array<double, kIntervals> sorted = intervals_;
  std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count_));
  return sorted[count_ / 2];
}

}  // namespace capture
