#include "app/failure_reports.h"

#include <gtest/gtest.h>

#include "core/output_reasons.h"

namespace {

// What a viewer is to see goes beside the output's TV; what only the log
// needs does not touch the reason the interface shows.
TEST(FailureReports, OnlyAViewersFailureBecomesTheOutputsReason) {
  struct Case {
    FailureAudience audience;
    std::string reasonAfter;
  } cases[] = {
      {FailureAudience::Viewer, "The TV refused the stream"},
      {FailureAudience::Log, ""},
  };
  FailureReports reports;
  for (const Case& c : cases) {
    clearOutputReason(2);
    reports.failed({c.audience, 2, "The TV refused the stream", "Play on uuid:x"});
    EXPECT_EQ(outputReason(2), c.reasonAfter);
    EXPECT_EQ(outputReason(1), "");
  }
  clearOutputReason(2);
}

}  // namespace
