// SPDX-License-Identifier: MIT
// The scanning page's files as the server answers them: content types,
// security and caching headers, revalidation, and refusals for every other
// path and method (no path reaches the file system).
#include "server/web_page.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace korval::server {
namespace {

std::string Header(const WebAnswer& answer, const std::string& name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "";
}

struct FileCase {
  const char* path;
  const char* content_type;
  const char* first_bytes;
};

class WebFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(WebFileTest, ServesTheFileWithTypeAndHeaders) {
  const FileCase& file = GetParam();
  for (const char* method : {"GET", "HEAD"}) {
    WebAnswer answer = AnswerWebRequest(method, file.path, "");
    EXPECT_EQ(answer.status, 200u) << method;
    EXPECT_EQ(answer.content_type, file.content_type);
    EXPECT_EQ(answer.body.rfind(file.first_bytes, 0), 0u) << answer.body.substr(0, 40);
    EXPECT_EQ(Header(answer, "Cache-Control"), "no-cache");
    EXPECT_EQ(Header(answer, "X-Content-Type-Options"), "nosniff");
    const std::string policy = Header(answer, "Content-Security-Policy");
    EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'self'; style-src 'self';", 0), 0u) << policy;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
}

TEST_P(WebFileTest, RevalidationWithTheCurrentETagGives304WithoutBody) {
  const std::string etag = Header(AnswerWebRequest("GET", GetParam().path, ""), "ETag");
  ASSERT_EQ(etag.size(), 18u) << etag;  // a quoted 64-bit hash
  for (const std::string& if_none_match : {etag, "\"0000000000000000\", " + etag, std::string("*")}) {
    WebAnswer answer = AnswerWebRequest("GET", GetParam().path, if_none_match);
    EXPECT_EQ(answer.status, 304u) << if_none_match;
    EXPECT_TRUE(answer.body.empty());
    EXPECT_EQ(Header(answer, "ETag"), etag);
  }
  // A stale or mangled tag gets the whole file again.
  for (const std::string& if_none_match : {std::string("\"0000000000000000\""), etag.substr(1), etag + "x"}) {
    EXPECT_EQ(AnswerWebRequest("GET", GetParam().path, if_none_match).status, 200u) << if_none_match;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WebFileTest,
                         ::testing::Values(FileCase{"/", "text/html; charset=utf-8", "<!DOCTYPE html>"},
                                           FileCase{"/style.css", "text/css; charset=utf-8", "/* SPDX"},
                                           FileCase{"/escl.js", "text/javascript; charset=utf-8", "// SPDX"},
                                           FileCase{"/page.js", "text/javascript; charset=utf-8", "// SPDX"},
                                           FileCase{"/zip.js", "text/javascript; charset=utf-8", "// SPDX"},
                                           FileCase{"/icon.svg", "image/svg+xml", "<svg"}));

TEST(WebPageTest, TheFilesHaveNoInlineScriptOrStyle) {
  const std::string html = AnswerWebRequest("GET", "/", "").body;
  EXPECT_EQ(html.find("style="), std::string::npos);
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(\son[a-z]+\s*=)", std::regex::icase)));  // onclick=, ...
  for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
    EXPECT_EQ(html.compare(at, 13, "<script src=\""), 0) << html.substr(at, 40);
  }
  for (const char* path : {"/page.js", "/escl.js", "/zip.js"}) {
    EXPECT_EQ(AnswerWebRequest("GET", path, "").body.find("innerHTML"), std::string::npos) << path;
  }
}

TEST(WebPageTest, OtherPathsAre404AndNeverReachFiles) {
  for (const char* path : {"/index.html", "/style.css/", "//style.css", "/../style.css", "/./page.js",
                           "/%2e%2e/etc/passwd", "/../../etc/passwd", "/etc/passwd", "/STYLE.CSS", "/page.js%00",
                           "", "/web/index.html", "/favicon.ico"}) {
    WebAnswer answer = AnswerWebRequest("GET", path, "");
    EXPECT_EQ(answer.status, 404u) << path;
    EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8") << path;
  }
}

TEST(WebPageTest, MethodsThatWouldChangeSomethingAre405) {
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "get"}) {
    WebAnswer answer = AnswerWebRequest(method, "/", "");
    EXPECT_EQ(answer.status, 405u) << method;
    EXPECT_EQ(Header(answer, "Allow"), "GET, HEAD") << method;
    EXPECT_EQ(answer.body.find("<"), std::string::npos) << method;
  }
}

TEST(WebPageTest, TheEsclBasePathIsNotThePages) {
  struct Case {
    const char* path;
    bool page;
  };
  for (const Case& c : {Case{"/", true}, Case{"/style.css", true}, Case{"/eSCLx", true}, Case{"/escl", true},
                        Case{"/eSCL", false}, Case{"/eSCL/", false}, Case{"/eSCL/ScannerStatus", false}}) {
    EXPECT_EQ(IsWebPagePath(c.path), c.page) << c.path;
  }
}

TEST(WebPageTest, AdminUriTakesOnlyPlainHostNames) {
  struct Case {
    std::string host;
    std::string uri;
  };
  const Case cases[] = {
      {"127.0.0.1:8090", "http://127.0.0.1:8090/"},
      {"[::1]:8090", "http://[::1]:8090/"},
      {"scanner.local", "http://scanner.local/"},
      {"", ""},
      {"evil.example/path", ""},
      {"a\"><script>", ""},
      {"host name", ""},
      {"user@host", ""},
      {"host\r\nX: y", ""},
      {std::string(256, 'a'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AdminUri(c.host), c.uri) << c.host;
  EXPECT_EQ(AdminUri(std::string(255, 'a')), "http://" + std::string(255, 'a') + "/");
}

}  // namespace
}  // namespace korval::server
