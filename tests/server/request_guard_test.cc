// SPDX-License-Identifier: MIT
// The checks that keep web pages of other sites out, as plain functions:
// the host of a Host header, the server's own names, whether a request
// comes from its own origin, XML media types, and where job addresses
// start.
#include "server/request_guard.h"

#include <unistd.h>

#include <climits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace korval::server {
namespace {

TEST(HostOfAuthorityTest, TakesHostsAndRefusesTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"localhost", "localhost"},     {"LocalHost:8090", "localhost"}, {"scanner.local.", "scanner.local"},
      {"Scanner.Local.:80", "scanner.local"}, {"[::1]:8090", "::1"},  {"[FE80::1%25eth0]", "fe80::1%25eth0"},
      {"127.0.0.1:1", "127.0.0.1"},   {"", ""},                        {":80", ""},
      {"a:b", ""},                    {"a:", ""},                      {"a:123456", ""},
      {"a b", ""},                    {"a/<b>", ""},                   {"[::1", ""},
      {"[nonsense]", ""},             {"::1", ""},                     {"a:80:1", ""}};
  for (const auto& [authority, host] : cases) EXPECT_EQ(HostOfAuthority(authority), host) << authority;
}

TEST(HostNamesTest, AnswersTheMachinesNamesAndAddressesOnly) {
  char name[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const std::string label = std::string(name).substr(0, std::string(name).find('.'));
  HostNames names({"Scanner.Example."});
  for (const std::string& host : {std::string("localhost:1"), std::string(name), label + ".local",
                                  std::string("scanner.example"), std::string("SCANNER.EXAMPLE:8090"),
                                  std::string("127.0.0.1"), std::string("127.8.9.10:80"), std::string("[::1]")}) {
    EXPECT_TRUE(names.Accepts(host)) << host;
  }
  for (const char* host : {"attacker.example", "localhost.attacker.example", "127.0.0.1.nip.io", "192.0.2.1",
                           "[2001:db8::1]", "", "[::1"}) {
    EXPECT_FALSE(names.Accepts(host)) << host;
  }
}

TEST(HostNamesTest, AcceptsANameAddedLaterAsAnnouncedFromAnotherThread) {
  // Avahi reports the name the machine is announced under on its own thread
  // while requests are checked.
  HostNames names;
  ASSERT_FALSE(names.Accepts("host-2.local:8090"));
  std::thread avahi([&names] { names.Add("Host-2.local."); });
  for (int i = 0; i < 100; ++i) names.Accepts("host-2.local");
  avahi.join();
  EXPECT_TRUE(names.Accepts("host-2.local:8090"));
  EXPECT_TRUE(names.Accepts("HOST-2.LOCAL."));
  EXPECT_FALSE(names.Accepts("host-3.local"));
}

struct OriginCase {
  const char* origin;
  const char* fetch_site;
  bool allowed;
};

TEST(FromOwnOriginTest, AdmitsNoPageOrTheServersOwn) {
  const OriginCase cases[] = {
      {"", "", true},
      {"http://127.0.0.1:8090", "", true},
      {"HTTP://127.0.0.1:8090", "same-origin", true},
      {"", "none", true},
      {"", "Same-Origin", true},
      {"http://127.0.0.1:8091", "", false},
      {"https://127.0.0.1:8090", "", false},
      {"http://localhost:8090", "", false},
      {"http://127.0.0.1", "", false},  // port 80
      {"null", "", false},
      {"http://127.0.0.1:8090/path", "", false},
      {"", "cross-site", false},
      {"", "same-site", false},
      {"http://127.0.0.1:8090", "cross-site", false}};
  for (const OriginCase& c : cases) {
    std::string why;
    EXPECT_EQ(FromOwnOrigin(c.origin, c.fetch_site, "http", "127.0.0.1:8090", &why), c.allowed)
        << c.origin << " / " << c.fetch_site;
    EXPECT_EQ(why.empty(), c.allowed);
  }
  std::string why;
  EXPECT_TRUE(FromOwnOrigin("https://scanner.local", "", "https", "Scanner.Local:443", &why));
  EXPECT_TRUE(FromOwnOrigin("http://[::1]:8090", "", "http", "[::1]:8090", &why));
}

TEST(IsXmlMediaTypeTest, TakesXmlTypesOnly) {
  for (const char* type : {"text/xml", "Text/XML; charset=utf-8", " application/xml ", "application/scan+xml"}) {
    EXPECT_TRUE(IsXmlMediaType(type)) << type;
  }
  for (const char* type : {"", "text/plain", "text/plain;charset=UTF-8", "application/x-www-form-urlencoded",
                           "multipart/form-data; boundary=x", "+xml", "textxml", "application/json"}) {
    EXPECT_FALSE(IsXmlMediaType(type)) << type;
  }
}

TEST(BaseUriTest, IsTheServerAsAddressed) {
  EXPECT_EQ(BaseUri(false, "127.0.0.1:8090", 8090), "http://127.0.0.1:8090");
  EXPECT_EQ(BaseUri(false, "localhost", 8090), "http://localhost:8090");
  EXPECT_EQ(BaseUri(true, "[::1]", 8443), "https://[::1]:8443");
  EXPECT_EQ(BaseUri(true, "scanner.local:443", 8443), "https://scanner.local:443");
}

}  // namespace
}  // namespace korval::server
