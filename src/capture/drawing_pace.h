#pragma once
#include <array>
#include <cstddef>

namespace capture {

// The pace at which a browser draws its page, from the times its pictures
// reached the X server (their damage times). A browser shows a picture one
// display frame after the page drew it, while the page's sound leaves at
// once, so a captured picture belongs one frame before it was drawn.
class DrawingPace {
 public:
  // The frame when the page does not animate (or not yet): 60 a second.
  static constexpr double kDefaultFrameMs = 1000.0 / 60.0;
  // Intervals outside these bounds are pauses or bunched reports, not the pace.
  static constexpr double kShortestFrameMs = 6.0;
  static constexpr double kLongestFrameMs = 50.0;
  static constexpr std::size_t kIntervals = 15;
  static constexpr std::size_t kFewestIntervals = 5;

  // A picture drawn at DRAWNMS (milliseconds, never decreasing).
  void drawn(double drawnMs);
  // The median of the recent intervals that can be frames; kDefaultFrameMs
  // when fewer than kFewestIntervals were seen.
  double frameMs() const;

 private:
  std::array<double, kIntervals> intervals_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  double lastMs_ = -1.0;
};

}  // namespace capture
