// The shell program itself and the parts of it made with the toolkit.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/message_window.h"
#include "process_support.h"
#include "shell/downloads.h"
#include "shell/window_memory.h"
#include "test_support.h"

namespace {

using Args = std::vector<std::string>;

// The program itself: a wrong line ends at once with -1 and no window, a
// browser helper's line with 0.
TEST(ShellProgramTest, TheProgramEndsAtOnceOnLinesItDoesNotRun) {
  test_support::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  const std::string program = std::string(MORVEXT_PROGRAM_DIR) + "/MorvextUI/MorvextUI";
  const std::pair<Args, int> lines[] = {
      {{"--Morvext"}, 255}, {{"--Morvext", "http://a/", "http://b/"}, 255}, {{"--help"}, 255},
      {{}, 255}, {{"--type=renderer"}, 0}, {{"--type=gpu-process", "--no-sandbox"}, 0}};
  for (const auto& [args, code] : lines) {
    test_support::ChildProcess shell(program, args);
    EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), code) << (args.empty() ? "" : args[0]);
  }
  EXPECT_EQ(platform::findWindow("MORVEXT_CUSTOM_UI"), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(runtime.path() / "morvext") ||
              !std::filesystem::exists(runtime.path() / "morvext"));
}

TEST(ShellProgramTest, DownloadsAreOfferedInDocumentsAndReportedByPath) {
  EXPECT_EQ(downloadTarget("/home/ann/Documents", "report.pdf"), "/home/ann/Documents/report.pdf");
  EXPECT_EQ(downloadTarget("/home/ann/Documents", ""), "");
  EXPECT_EQ(downloadDoneText("/home/ann/Documents/report.pdf"),
            "File \"/home/ann/Documents/report.pdf\" downloaded successfully.");
}

TEST(ShellProgramTest, ZoomStepsStayInTheBrowsersRange) {
  EXPECT_DOUBLE_EQ(nextZoomStep(1.0, true), 1.1);
  EXPECT_DOUBLE_EQ(nextZoomStep(1.0, false), 0.9);
  EXPECT_DOUBLE_EQ(nextZoomStep(1.05, true), 1.1);  // between steps: the next one
  EXPECT_DOUBLE_EQ(nextZoomStep(5.0, true), 5.0);
  EXPECT_DOUBLE_EQ(nextZoomStep(0.25, false), 0.25);
}

}  // namespace
