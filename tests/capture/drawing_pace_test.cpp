// The page's drawing pace from the times its pictures were drawn.
#include "capture/drawing_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using capture::DrawingPace;

TEST(DrawingPace, TheMedianOfRecentFrameIntervalsElseSixtyASecond) {
  struct Case {
    const char* what;
    std::vector<double> drawn;
    double frameMs;
  };
  const Case cases[] = {
      {"nothing drawn yet", {}, DrawingPace::kDefaultFrameMs},
      {"too few frames to tell", {0, 33, 66, 99, 132}, DrawingPace::kDefaultFrameMs},
      {"a page at 30 a second", {0, 33, 66, 100, 133, 166, 200}, 33},
      {"60 a second with one late frame", {0, 17, 33, 50, 83, 100, 117, 133}, 17},
      // A page that draws only now and then (pauses of a second) keeps the
      // default, and a report bunched with the one before it is no frame.
      {"pauses and bunched reports", {0, 1000, 1002, 2000, 3000, 3001, 4000}, DrawingPace::kDefaultFrameMs},
      {"the pace after a pause", {0, 1000, 1020, 1040, 1060, 1080, 1100}, 20},
  };
  for (const Case& c : cases) {
    DrawingPace pace;
    for (const double at : c.drawn) pace.drawn(at);
    EXPECT_DOUBLE_EQ(pace.frameMs(), c.frameMs) << c.what;
  }
}

TEST(DrawingPace, OnlyTheLastIntervalsCount) {
  DrawingPace pace;
  double at = 0;
  for (int i = 0; i < 40; ++i) pace.drawn(at += 40);
  for (std::size_t i = 0; i < DrawingPace::kIntervals; ++i) pace.drawn(at += 16);
  EXPECT_DOUBLE_EQ(pace.frameMs(), 16);
}

}  // namespace
