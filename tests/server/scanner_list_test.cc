// SPDX-License-Identifier: MIT
// GET /korval/scanners as JSON: the host a client's Host header names, the
// eSCL root each scanner is reached at, and names that are not UTF-8.
#include "server/scanner_list.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korval::server {
namespace {

TEST(ScannerListTest, HostOfTakesAPlainHostWithoutItsPort) {
  const struct {
    const char* header;
    const char* host;
  } cases[] = {
      {"127.0.0.1:8090", "127.0.0.1"}, {"[::1]:8090", "[::1]"}, {"scanner.local", "scanner.local"},
      {"Office-1.example:80", "Office-1.example"}, {"", ""}, {"a b:80", ""}, {"::1:80", ""},
      {"host/evil:80", ""}, {"<script>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostOf(c.header), c.host) << c.header;
}

TEST(ScannerListTest, EsclUrlNamesTheHostAsTheClientReachedTheFront) {
  const struct {
    const char* address;  // the scanner's
    bool tls;
    const char* header;
    const char* url;
  } cases[] = {
      // On every address, or on the front's: the client's name for it.
      {"0.0.0.0", false, "myhost:8090", "http://myhost:8091/eSCL"},
      {"::", false, "[fe80::1]:8090", "http://[fe80::1]:8091/eSCL"},
      {"127.0.0.1", false, "localhost:8090", "http://localhost:8091/eSCL"},
      {"127.0.0.1", true, "127.0.0.1:8090", "https://127.0.0.1:8091/eSCL"},
      // Without a usable Host header: the address itself.
      {"127.0.0.1", false, "", "http://127.0.0.1:8091/eSCL"},
      {"0.0.0.0", false, "bad host", "http://localhost:8091/eSCL"},
      // On another single address: only there.
      {"10.0.0.5", false, "localhost:8090", "http://10.0.0.5:8091/eSCL"},
      {"::1", false, "localhost:8090", "http://[::1]:8091/eSCL"},
  };
  for (const auto& c : cases) {
    ScannerEntry entry;
    entry.address = c.address;
    entry.tls = c.tls;
    entry.port = 8091;
    EXPECT_EQ(EsclUrl(entry, c.header, "127.0.0.1"), c.url) << c.address << " " << c.header;
  }
}

TEST(ScannerListTest, TheListIsJsonWithEveryFieldEvenForOddNames) {
  ScannerEntry ready{"office", "f556da1f-7acb-52eb-a248-0b3e58dd2af6", "KORVAL DS-1", false, "127.0.0.1", 8091,
                     "idle"};
  ScannerEntry starting{"bad\xff\"name", "", "", false, "127.0.0.1", 0, "starting"};
  const nlohmann::json list = nlohmann::json::parse(ScannerListJson({ready, starting}, "127.0.0.1:8090", "127.0.0.1"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], nlohmann::json::parse(R"({"name": "office", "uuid": "f556da1f-7acb-52eb-a248-0b3e58dd2af6",
      "model": "KORVAL DS-1", "escl": "http://127.0.0.1:8091/eSCL", "wsd": "http://127.0.0.1:8091/wsd",
      "state": "idle"})"));
  // Not yet listening: no address; bytes that are not UTF-8 replaced.
  EXPECT_TRUE(list[1]["escl"].is_null());
  EXPECT_TRUE(list[1]["wsd"].is_null());
  EXPECT_EQ(list[1]["name"], "bad\xEF\xBF\xBD\"name");
  EXPECT_EQ(ScannerListJson({}, "", ""), "[]\n");
}

}  // namespace
}  // namespace korval::server
