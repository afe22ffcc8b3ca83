// When a grabbed picture was drawn, from the X server's 32-bit damage time.
#include <gtest/gtest.h>

#include "capture/window_capture.h"

namespace {

TEST(DrawnTime, RecentDamageTimeStampsThePictureElseTheGrabTime) {
  constexpr double kWrap = 4294967296.0;  // the server's time wraps at 32 bits
  struct Case {
    const char* what;
    unsigned long damageTime;
    double nowMs;
    double drawnMs;
  };
  const Case cases[] = {
      {"drawn 12 ms before the grab", 1000, 1012.7, 1000},
      {"drawn in the grab's millisecond", 1012, 1012.7, 1012},
      {"drawn just before the server's time wrapped", 4294967290ul, kWrap + 5.5, kWrap - 6},
      {"drawn 100 ms before the grab (the most kept)", 1000, 1100.2, 1000},
      {"drawn longer ago: a stale report", 1000, 1101.2, 1101.2},
      {"a report from after the grab", 1020, 1012.7, 1012.7},
      {"no report yet", 0, 1012.7, 1012.7},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(capture::drawnAtMs(c.damageTime, c.nowMs), c.drawnMs) << c.what;
  }
}

}  // namespace
