// Runs inside the network namespace of tests/run_in_namespace.sh: v0 has
// 10.77.0.1/24, its peer v1 has no address, lo is the loopback.
#include <gtest/gtest.h>

#include "platform/host.h"

namespace {

using Address = std::array<uint8_t, 4>;

TEST(HostInNamespace, TheFirstNonLoopbackAddressIsFoundAndAnInterfaceCanBeNamed) {
  const Address expected{10, 77, 0, 1};
  EXPECT_EQ(platform::localIPv4Address(), expected);
  EXPECT_EQ(platform::localIPv4Address("v0"), expected);
  EXPECT_FALSE(platform::localIPv4Address("v1").has_value());  // up, but no address
  EXPECT_FALSE(platform::localIPv4Address("lo").has_value());
}

}  // namespace
