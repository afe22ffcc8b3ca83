/*
 * Checks that address bytes above 127, such as 192 or 255, are written as positive numbers, with
 * the port after a colon.
 */
#include "core/host_identity.h"

#include <gtest/gtest.h>

namespace {

TEST(HostIdentity, AddressTextUsesUnsignedBytes) {
  setHostIdentity("", {192, 168, 1, 5});
  EXPECT_EQ(localAddressText(8080), "192.168.1.5:8080");
  setHostIdentity("", {10, 0, 200, 1});
  EXPECT_EQ(localAddressText(9000), "10.0.200.1:9000");
  setHostIdentity("", {255, 254, 253, 252});
  EXPECT_EQ(localAddressText(1), "255.254.253.252:1");
}

}  // namespace
