#include "browser/crash_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Crashes at the given seconds and which of them end the page's loading.
TEST(CrashLimit, TheThirdCrashWithinAMinuteStopsTheReloadsAndCountingStartsAfresh) {
  const struct {
    std::vector<int> seconds;
    std::vector<bool> stops;
  } cases[] = {
      {{0, 10, 20}, {false, false, true}},
      {{0, 0, 0}, {false, false, true}},
      {{0, 30, 60}, {false, false, true}},             // a minute to the day still counts
      {{0, 30, 61, 62}, {false, false, false, true}},  // the first had gone by 61 s
      {{0, 1, 2, 3, 4, 5}, {false, false, true, false, false, true}},
      {{0, 100, 200, 300}, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    CrashLimit limit;
    const auto start = CrashLimit::Clock::time_point{} + std::chrono::hours(1);
    for (std::size_t i = 0; i < c.seconds.size(); ++i) {
      EXPECT_EQ(limit.crashed(start + std::chrono::seconds(c.seconds[i])), c.stops[i])
          << "crash " << i << " at " << c.seconds[i] << " s";
    }
  }
  // Another page: the crashes of the one before do not count.
  CrashLimit limit;
  const auto start = CrashLimit::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_FALSE(limit.crashed(start));
  EXPECT_FALSE(limit.crashed(start));
  limit.forget();
  EXPECT_FALSE(limit.crashed(start));
  EXPECT_FALSE(limit.crashed(start));
  EXPECT_TRUE(limit.crashed(start));
}

}  // namespace
