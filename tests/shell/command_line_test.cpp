#include <gtest/gtest.h>

#include <filesystem>

#include "platform/message_window.h"
#include "process_support.h"
#include "shell/command_line.h"
#include "test_support.h"

namespace {

using Args = std::vector<std::string>;

TEST(ShellCommandLineTest, TheFirstArgumentDecides) {
  struct Case {
    Args args;
    ShellLaunchKind kind;
    std::string startAddress;
  };
  const Case cases[] = {
      {{"--Morvext", "http://localhost:8080/"}, ShellLaunchKind::Browser, "http://localhost:8080/index.html"},
      {{"--MorvextPlayer", "http://example.test/tv"}, ShellLaunchKind::Browser, "http://example.test/tv"},
      {{"--type=renderer", "--lang=en"}, ShellLaunchKind::BrowserHelper, ""},
      {{"--type=gpu-process"}, ShellLaunchKind::BrowserHelper, ""},
      {{"--Morvext"}, ShellLaunchKind::Invalid, ""},
      {{"--Morvext", "http://a/", "http://b/"}, ShellLaunchKind::Invalid, ""},
      {{"--MorvextPlayer"}, ShellLaunchKind::Invalid, ""},
      {{"--type=utility"}, ShellLaunchKind::Invalid, ""},
      {{"http://localhost:8080/"}, ShellLaunchKind::Invalid, ""},
      {{}, ShellLaunchKind::Invalid, ""},
  };
  for (const Case& c : cases) {
    const ShellLaunch launch = parseShellCommandLine(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(launch.kind, c.kind) << shown;
    EXPECT_EQ(launch.startAddress, c.startAddress) << shown;
  }
}

TEST(ShellCommandLineTest, AStartAddressIsCutAt1023Characters) {
  const std::string longAddress = "http://localhost/" + std::string(1100, 'a');
  EXPECT_EQ(parseShellCommandLine({"--MorvextPlayer", longAddress}).startAddress,
            longAddress.substr(0, 1023));
  // The interface's page name is added before the cut.
  const std::string nearly = "http://localhost/" + std::string(1000, 'b');
  EXPECT_EQ(parseShellCommandLine({"--Morvext", nearly}).startAddress, (nearly + "index.html").substr(0, 1023));
}

// The program itself: a wrong line ends at once with -1 and no window, a
// browser helper's line with 0.
TEST(ShellCommandLineTest, TheProgramEndsAtOnceOnLinesItDoesNotRun) {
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

}  // namespace
