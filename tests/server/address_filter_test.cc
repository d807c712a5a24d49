// SPDX-License-Identifier: MIT
// The --allow ranges and the bind hints of `korval serve`: which texts are
// ranges, which client addresses a filter admits (IPv4, IPv6, IPv4 clients
// of an IPv6 socket, ranges written IPv4-mapped, prefixes that end inside a
// byte), and loopback admitted whatever the ranges.
#include "server/address_filter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/listen_socket.h"

namespace korval::server {
namespace {

// A client address as the HTTP layer gets it.
sockaddr_storage Client(const std::string& text) {
  sockaddr_storage storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
    v6->sin6_family = AF_INET6;
  }
  return storage;
}

AddressFilter FilterOf(const std::vector<std::string>& texts) {
  std::vector<AddressRange> ranges;
  for (const std::string& text : texts) {
    AddressRange range;
    std::string error;
    EXPECT_TRUE(ParseAddressRange(text, &range, &error)) << text << ": " << error;
    ranges.push_back(range);
  }
  return AddressFilter(ranges);
}

struct Admission {
  std::vector<std::string> ranges;
  const char* client;
  bool allowed;
};

class AddressFilterTest : public ::testing::TestWithParam<Admission> {};

TEST_P(AddressFilterTest, AdmitsExactlyItsRanges) {
  sockaddr_storage client = Client(GetParam().client);
  EXPECT_EQ(FilterOf(GetParam().ranges).Allows(reinterpret_cast<const sockaddr*>(&client)), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, AddressFilterTest,
    ::testing::Values(Admission{{}, "127.0.0.1", true}, Admission{{}, "127.255.0.9", true},
                      Admission{{}, "::1", true}, Admission{{}, "::ffff:127.0.0.1", true},
                      Admission{{}, "192.168.1.5", false}, Admission{{}, "::2", false},
                      Admission{{}, "::ffff:10.0.0.1", false},
                      Admission{{"192.168.1.0/24"}, "192.168.1.200", true},
                      Admission{{"192.168.1.0/24"}, "192.168.2.1", false},
                      // A range given: loopback stays admitted.
                      Admission{{"192.168.1.0/24"}, "127.0.0.1", true},
                      Admission{{"127.0.0.2/32"}, "127.0.0.1", true},
                      Admission{{"192.168.1.0/24"}, "::1", true},
                      Admission{{"192.168.1.0/24"}, "::ffff:127.0.0.1", true},
                      // IPv4-mapped ranges are IPv4 ranges.
                      Admission{{"::ffff:192.168.1.0/120"}, "192.168.1.9", true},
                      Admission{{"::ffff:192.168.1.0/120"}, "::ffff:192.168.1.9", true},
                      Admission{{"::ffff:192.168.1.0/120"}, "192.168.2.9", false},
                      Admission{{"::ffff:10.0.0.7"}, "10.0.0.7", true},
                      Admission{{"::ffff:10.0.0.7"}, "10.0.0.8", false},
                      Admission{{"192.168.1.0/24"}, "::ffff:192.168.1.7", true},
                      Admission{{"10.16.0.0/12"}, "10.31.255.255", true},
                      Admission{{"10.16.0.0/12"}, "10.32.0.0", false},
                      Admission{{"10.0.0.7"}, "10.0.0.7", true}, Admission{{"10.0.0.7"}, "10.0.0.8", false},
                      Admission{{"0.0.0.0/0"}, "203.0.113.9", true}, Admission{{"0.0.0.0/0"}, "2001:db8::1", false},
                      Admission{{"fd00::/8"}, "fd12:3456::1", true}, Admission{{"fd00::/8"}, "fe80::1", false},
                      Admission{{"2001:db8::/33"}, "2001:db8:7fff::1", true},
                      Admission{{"2001:db8::/33"}, "2001:db8:8000::1", false},
                      Admission{{"10.0.0.0/8", "::1"}, "::1", true}));

TEST(AddressRangeTest, RefusesWhatIsNoRange) {
  for (const char* text : {"", "nowhere", "10.0.0.1/33", "::1/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0.1/8",
                           "10.0.0.0/-1", "10.0.0.0/0008", "fd00::1/8", "300.0.0.1",
                           "::ffff:0.0.0.0/95"}) {
    AddressRange range;
    std::string error;
    EXPECT_FALSE(ParseAddressRange(text, &range, &error)) << text;
    EXPECT_NE(error.find(text), std::string::npos) << error;
  }
}

TEST(BindHintTest, NamesTheWayOut) {
  EXPECT_NE(BindHint(EADDRINUSE, 8090).find("choose another port"), std::string::npos);
  EXPECT_NE(BindHint(EACCES, 80).find("below 1024"), std::string::npos);
  EXPECT_EQ(BindHint(EACCES, 8090), "");
  EXPECT_NE(BindHint(EADDRNOTAVAIL, 8090).find("no interface"), std::string::npos);
  EXPECT_EQ(BindHint(EINVAL, 8090), "");
}

}  // namespace
}  // namespace korval::server
