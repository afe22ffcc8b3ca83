/*
 * Checks how configuration text becomes a Settings value and how two files are layered into the
 * current settings. Most tests give parseSettings a string and look at the fields and at the
 * collected warnings, without touching files. The last one writes two morvext.conf files, points
 * environment variables at their folders and calls loadSettings, which changes state shared by the
 * whole process and so has to be undone.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "test_support.h"

namespace {

TEST(Settings, MissingTextKeepsEveryDefault) {
  const Settings settings = parseSettings("");
  EXPECT_EQ(settings.vendorHost, "bundle");
  EXPECT_EQ(settings.httpPort, 8080);
  EXPECT_EQ(settings.websocketPort, 9000);
  EXPECT_TRUE(settings.dlnaInterface.empty());
  EXPECT_FALSE(settings.headless);
  EXPECT_EQ(settings.liveFloorKbit, 2000);
}

TEST(Settings, ReadsKeysCommentsAndBlanks) {
  std::string warnings;
  // Covers spaces around keys and values, a comment after a value, a \r before the line end and a
  // blank line, none of which may cause a warning. Zero is a valid live_floor_kbit, and
  // allowed_hosts stays one string with its comma.
  const Settings settings = parseSettings(
      "# comment\n"
      "  vendor_host = api.example.test:8443  # trailing comment\n"
      "vendor_ca_file=/etc/morvext/ca.pem\r\n"
      "http_port = 18080\n"
      "websocket_port = 19000\n"
      "dlna_interface = eth1\n"
      "headless = 1\n"
      "live_floor_kbit = 0\n"
      "play_after_intro = 1\n"
      "tv_start_timeout = 25\n"
      "allowed_hosts = morvext.local, tv-pc.lan\n"
      "\n",
      &warnings);
  EXPECT_EQ(settings.vendorHost, "api.example.test:8443");
  EXPECT_EQ(settings.vendorCaFile, "/etc/morvext/ca.pem");
  EXPECT_EQ(settings.httpPort, 18080);
  EXPECT_EQ(settings.websocketPort, 19000);
  EXPECT_EQ(settings.dlnaInterface, "eth1");
  EXPECT_TRUE(settings.headless);
  EXPECT_EQ(settings.liveFloorKbit, 0);
  EXPECT_TRUE(settings.playAfterIntro);
  EXPECT_EQ(settings.tvStartTimeoutS, 25);
  EXPECT_EQ(settings.allowedHosts, "morvext.local, tv-pc.lan");
  EXPECT_TRUE(warnings.empty()) << warnings;
}

TEST(Settings, BadValuesKeepTheDefaultAndAreReported) {
  struct Case {
    const char* line;
  } cases[] = {{"http_port = 0"}, {"http_port = 70000"}, {"http_port = 80x"},
               {"headless = maybe"}, {"live_floor_kbit = -1"}, {"live_floor_kbit = 100001"},
               {"tv_start_timeout = 0"},
               {"colour = blue"}, {"no equals sign"}};
  // Each line is parsed alone, so its warning cannot come from a neighbour. Values out of range,
  // trailing letters, an unknown key and a line without "=" are reported in the same way.
  for (const auto& c : cases) {
    std::string warnings;
    const Settings settings = parseSettings(c.line, &warnings);
    EXPECT_EQ(settings.httpPort, 8080) << c.line;
    EXPECT_FALSE(settings.headless) << c.line;
    EXPECT_EQ(settings.liveFloorKbit, 2000) << c.line;
    EXPECT_FALSE(warnings.empty()) << c.line;
  }
}

// Installed, the user's morvext.conf holds only the keys the user changed:
// every other key, a bad value among the user's included, keeps the
// installation's value, so a newer package's defaults arrive.
TEST(Settings, TheUsersFileLayersOverTheInstalledDefaults) {
  test_support::TempDir root;
  std::filesystem::create_directories(root.path() / "install");
  std::filesystem::create_directories(root.path() / "user");
  // The unnamed stream is destroyed at the end of the statement, which writes the file out before
  // loadSettings reads it.
  std::ofstream(root.path() / "install" / "morvext.conf")
      << "http_port = 8090\nwebsocket_port = 9010\nlive_floor_kbit = 1500\n";
  std::ofstream(root.path() / "user" / "morvext.conf")
      << "# only mine\nwebsocket_port = 9020\nlive_floor_kbit = lots\nheadless = 1\n";
  setenv(platform::kInstallFolderVariable, (root.path() / "install").c_str(), 1);
  setenv(platform::kProgramFolderVariable, (root.path() / "user").c_str(), 1);
  loadSettings();
  // A copy is needed here because the second loadSettings replaces the current settings.
  const Settings layered = currentSettings();
  unsetenv(platform::kProgramFolderVariable);
  loadSettings();  // without a folder of the user's: the installation alone
  const Settings installed = currentSettings();
  unsetenv(platform::kInstallFolderVariable);
  // The variables and the current settings belong to the process, so they are put back before
  // later tests run.
  setSettings(Settings{});

  // 8090 appears only in the installed file, 9020 replaces 9010, and "lots" is no number, so 1500
  // stays. The second load starts afresh: headless from the user's file must not survive it.
  EXPECT_EQ(layered.httpPort, 8090);
  EXPECT_EQ(layered.websocketPort, 9020);
  EXPECT_EQ(layered.liveFloorKbit, 1500);
  EXPECT_TRUE(layered.headless);
  EXPECT_EQ(installed.websocketPort, 9010);
  EXPECT_FALSE(installed.headless);
}

}  // namespace
