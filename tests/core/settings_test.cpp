#include "core/settings.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) {
    std::string warnings;
    const Settings settings = parseSettings(c.line, &warnings);
    EXPECT_EQ(settings.httpPort, 8080) << c.line;
    EXPECT_FALSE(settings.headless) << c.line;
    EXPECT_EQ(settings.liveFloorKbit, 2000) << c.line;
    EXPECT_FALSE(warnings.empty()) << c.line;
  }
}

}  // namespace
