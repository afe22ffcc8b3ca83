/*
 * Runs a fetch twice against one ContentFetch to check how the shared attempt budget is spent and
 * when errors may be shown.
 */
#include "app/content_fetch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The attempt budget is process-wide, so the cases run in order in one test.
TEST(ContentFetch, ThirtyAttemptsInAllWithErrorsShownOnlyOnTheLast) {
  ContentFetch fetch;
  std::vector<bool> shown;
  int failuresBeforeSuccess = 3;
  fetch.run([&](bool showErrors) {
    shown.push_back(showErrors);
    // Counts 3 down to 2, 1, 0 and -1: three failures, then success on the fourth attempt, leaving
    // 30 - 4 = 26.
    return --failuresBeforeSuccess < 0;
  }, 0);
  EXPECT_EQ(fetch.result(), 100.0f);
  EXPECT_EQ(shown, (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(fetch.attemptsLeft(), 26);

  shown.clear();
  fetch.run([&](bool showErrors) {
    shown.push_back(showErrors);
    return false;
  }, 0);
  EXPECT_EQ(fetch.result(), -1.0f);
  ASSERT_EQ(shown.size(), 26u) << "the budget is never reset";
  EXPECT_TRUE(shown.back());
  EXPECT_EQ(std::count(shown.begin(), shown.end(), true), 1);
}

}  // namespace
