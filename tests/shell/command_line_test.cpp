/*
 * Gives argument lists to parseShellCommandLine and checks the launch kind and the start address
 * that come back. The address is empty except for a browser launch.
 */
#include <gtest/gtest.h>

#include "shell/command_line.h"

namespace {

using Args = std::vector<std::string>;

TEST(ShellCommandLineTest, TheFirstArgumentDecides) {
  struct Case {
    Args args;
    ShellLaunchKind kind;
    std::string startAddress;
  };
  // "--Morvext" adds index.html to its address while "--MorvextPlayer" leaves its own alone. Both
  // need exactly one address, and only some values of "--type=" are accepted.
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
    // An empty list has no first argument to show in a failure message.
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(launch.kind, c.kind) << shown;
    EXPECT_EQ(launch.startAddress, c.startAddress) << shown;
  }
}

TEST(ShellCommandLineTest, AStartAddressIsCutAt1023Characters) {
  const std::string longAddress = "http://localhost/" + std::string(1100, 'a');
  // The prefix has 17 characters, so 1,006 of the 1,100 letters remain.
  EXPECT_EQ(parseShellCommandLine({"--MorvextPlayer", longAddress}).startAddress,
            longAddress.substr(0, 1023));
  // The interface's page name is added before the cut.
  const std::string nearly = "http://localhost/" + std::string(1000, 'b');
  // 17 + 1,000 characters leave room for 6 more, so the result ends in "index.".
  EXPECT_EQ(parseShellCommandLine({"--Morvext", nearly}).startAddress, (nearly + "index.html").substr(0, 1023));
}

}  // namespace
