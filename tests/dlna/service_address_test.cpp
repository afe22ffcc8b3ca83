#include "dlna/service_address.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceAddress, OnlyTheDescriptionsOwnHostIsAccepted) {
  const char* description = "http://10.77.0.5:49494/description.xml";
  const struct {
    const char* address;
    bool accepted;
  } cases[] = {
      {"http://10.77.0.5:49494/upnp/control/rendertransport1", true},
      {"http://10.77.0.5:8080/other/port", true},  // another port of the same host
      {"HTTP://10.77.0.5/no/port", true},
      {"http://10.77.0.6:49494/control", false},
      {"http://127.0.0.1:8080/API/Y21kPXZsY1NUT1A=", false},  // our own loopback
      {"http://localhost:8080/", false},
      {"http://10.77.0.5@127.0.0.1:8080/", false},  // user information is not the host
      {"http://10.77.0.5:49494@127.0.0.1/", false},
      {"http://127.0.0.1/?http://10.77.0.5/", false},
      {"http://127.0.0.1\\@10.77.0.5/", false},
      {"http://10.77.0.05/", false},  // another spelling counts as another host
      {"ftp://10.77.0.5/control", false},
      {"/upnp/control", false},  // not resolved against the description
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(onDescriptionHost(c.address, description), c.accepted) << c.address;
  }
  EXPECT_TRUE(onDescriptionHost("http://[fe80::1]:80/c", "http://[FE80::1]:49494/d.xml"));
  EXPECT_FALSE(onDescriptionHost("http://[fe80::2]/c", "http://[fe80::1]/d.xml"));
  EXPECT_FALSE(onDescriptionHost("http://TV.local/c", "not an address"));
}

}  // namespace
