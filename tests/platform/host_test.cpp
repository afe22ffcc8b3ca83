/*
 * Checks two things the platform layer reads from the host. The machine id comes from files
 * written for the purpose, so malformed content can be tried; the IPv4 address comes from the real
 * network of the machine, so only what holds on any machine is checked.
 */
#include "platform/host.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform_test_support.h"

namespace {

TEST(HostTest, MachineIdIsHyphenatedOrEmptyWhenMalformed) {
  test_support::TempDir folder;
  const std::pair<std::string, std::string> cases[] = {
      {"0123456789abcdef0123456789abcdef\n", "01234567-89ab-cdef-0123-456789abcdef"},
      {"0123456789abcdef0123456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
      {"0123456789ABCDEF0123456789ABCDEF\n", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"0123456789abcdef0123456789abcde\n", ""},      // 31 digits
      {"0123456789abcdef0123456789abcdef0\n", ""},    // 33 digits
      {"0123456789abcdef0123456789abcdeg\n", ""},     // not hex
      {" 0123456789abcdef0123456789abcde\n", ""},     // blank inside
      {"0123456789abcdef0123456789abcdef\n\n", ""},   // a second line
      {"01234567-89ab-cdef-0123-456789abcdef\n", ""},  // already hyphenated
      {"", ""},
  };
  const std::string path = folder.str() + "/machine-id";
  // Every case rewrites the same path, so a result kept from an earlier read would show as a
  // mismatch.
  for (const auto& [content, expected] : cases) {
    ASSERT_TRUE(platform::replaceFileAtomically(path, content));
    EXPECT_EQ(platform::machineIdText(path), expected) << content;
  }
  EXPECT_EQ(platform::machineIdText(folder.str() + "/missing"), "");
}

TEST(HostTest, LocalAddressIsNeverLoopback) {
  EXPECT_FALSE(platform::localIPv4Address("lo").has_value());
  EXPECT_FALSE(platform::localIPv4Address("no-such-interface").has_value());
  // A machine without a network may have no address at all, so the check applies only when one is
  // found.
  if (const auto address = platform::localIPv4Address()) {
    EXPECT_NE((*address)[0], 127);
  }
}

}  // namespace
