// Zembrot's command line.
#include "capture/zembrot/capture_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ZembrotOptions, ProcessRateAndModeOrAReason) {
  // Rows marked invalid leave the three numbers at zero; they are never compared, because the loop
  // moves on after checking the error text.
  const struct {
    // The program name counts as an argument, so a valid row has four entries. The rows pin both
    // ends of the rate, with 1 and 60 accepted and 0 and 61 refused, and show that process id 0 is
    // accepted.
    std::vector<const char*> args;
    bool valid;
    uint32_t pid;
    int rate;
    int mode;
  } cases[] = {
      {{"Zembrot", "4242", "40", "2"}, true, 4242, 40, 2},
      {{"Zembrot", "1", "60", "0"}, true, 1, 60, 0},
      {{"Zembrot", "0", "1", "1"}, true, 0, 1, 1},
      {{"Zembrot", "4242", "61", "2"}, false, 0, 0, 0},
      {{"Zembrot", "4242", "0", "2"}, false, 0, 0, 0},
      {{"Zembrot", "4242", "40", "3"}, false, 0, 0, 0},
      {{"Zembrot", "-1", "40", "2"}, false, 0, 0, 0},
      {{"Zembrot", "12x", "40", "2"}, false, 0, 0, 0},
      {{"Zembrot", "4242", "40"}, false, 0, 0, 0},
      {{"Zembrot", "4242", "40", "2", "9"}, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto options =
        parseCaptureOptions(static_cast<int>(c.args.size()), c.args.data(), &error);
    // This has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_EQ(options.has_value(), c.valid) << c.args.size() << " " << error;
    if (!c.valid) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options->pid, c.pid);
    EXPECT_EQ(options->rate, c.rate);
    EXPECT_EQ(options->mode, c.mode);
  }
}

}  // namespace
