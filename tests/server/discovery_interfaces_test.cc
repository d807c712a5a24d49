// SPDX-License-Identifier: MIT
// The transport addresses a scanner gives on one interface, for each
// address its HTTP server may be bound to.
#include "server/discovery_interfaces.h"

#include <gtest/gtest.h>

namespace korval::server {
namespace {

TEST(DiscoveryInterfaces, GivesTheAddressesTheServerIsBoundToOnTheInterface) {
  NetworkInterface link;
  link.index = 3;
  link.name = "eth0";
  link.ipv4 = {"10.77.0.1", "192.168.1.20"};
  link.ipv6 = {"2001:db8::5", "fe80::1"};
  struct Case {
    const char* bound;
    bool tls;
    std::vector<std::string> urls;
  } cases[] = {
      {"0.0.0.0", false, {"http://10.77.0.1:8090/wsd", "http://192.168.1.20:8090/wsd"}},
      {"::", false, {"http://[2001:db8::5]:8090/wsd", "http://[fe80::1]:8090/wsd"}},
      {"192.168.1.20", true, {"https://192.168.1.20:8090/wsd"}},
      {"fe80::1", false, {"http://[fe80::1]:8090/wsd"}},
      {"10.0.0.9", false, {}},  // an address of another interface
      {"127.0.0.1", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransportAddresses(link, c.bound, c.tls, 8090, "/wsd"), c.urls) << c.bound;
  }
}

TEST(DiscoveryInterfaces, ListsNoLoopbackInterface) {
  for (const NetworkInterface& interface : MulticastInterfaces()) {
    EXPECT_NE(interface.name, "lo");
    EXPECT_GT(interface.index, 0u);
    for (const std::string& address : interface.ipv4) EXPECT_NE(address.rfind("127.", 0), 0u) << address;
  }
}

}  // namespace
}  // namespace korval::server
