// SPDX-License-Identifier: MIT
#include "server/web_page.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "escl/routes.h"
#include "wsd/operations.h"

// The page's files, embedded at build time (cmake/EmbedFile.cmake).
extern const unsigned char kWebIndexHtml[];
extern const std::size_t kWebIndexHtml_size;
extern const unsigned char kWebStyleCss[];
extern const std::size_t kWebStyleCss_size;
extern const unsigned char kWebEsclJs[];
extern const std::size_t kWebEsclJs_size;
extern const unsigned char kWebPageJs[];
extern const std::size_t kWebPageJs_size;
extern const unsigned char kWebZipJs[];
extern const std::size_t kWebZipJs_size;
extern const unsigned char kWebIconSvg[];
extern const std::size_t kWebIconSvg_size;

namespace korval::server {

namespace {

struct WebFile {
  const char* path;
  const char* content_type;
  const unsigned char* data;
  const std::size_t* size;
};

const WebFile kFiles[] = {
    {"/", "text/html; charset=utf-8", kWebIndexHtml, &kWebIndexHtml_size},
    {"/style.css", "text/css; charset=utf-8", kWebStyleCss, &kWebStyleCss_size},
    {"/escl.js", "text/javascript; charset=utf-8", kWebEsclJs, &kWebEsclJs_size},
    {"/page.js", "text/javascript; charset=utf-8", kWebPageJs, &kWebPageJs_size},
    {"/zip.js", "text/javascript; charset=utf-8", kWebZipJs, &kWebZipJs_size},
    {"/icon.svg", "image/svg+xml", kWebIconSvg, &kWebIconSvg_size},
};

// Scripts and styles only from the page's own files (no inline code), data
// only from the server itself, previews from the page's own blobs; the page
// may not be framed and submits no forms anywhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A strong ETag from the file's bytes (64-bit FNV-1a): it changes whenever a
// new build changes the file.
std::string ETagOf(const WebFile& file) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < *file.size; ++i) {
    hash = (hash ^ file.data[i]) * 0x100000001b3ULL;
  }
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

WebAnswer Plain(unsigned status, const char* text) {
  WebAnswer answer;
  answer.status = status;
  answer.content_type = "text/plain; charset=utf-8";
  answer.body = text;
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

// Whether `if_none_match` (a list of ETags, or "*") names `etag`.
bool Matches(std::string_view if_none_match, std::string_view etag) {
  if (if_none_match == "*") return true;
  for (std::size_t at = if_none_match.find(etag); at != std::string_view::npos;
       at = if_none_match.find(etag, at + 1)) {
    bool starts = at == 0 || if_none_match[at - 1] == ' ' || if_none_match[at - 1] == ',' ||
                  if_none_match[at - 1] == '/';
    std::size_t end = at + etag.size();
    bool ends = end == if_none_match.size() || if_none_match[end] == ',' || if_none_match[end] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == ':' || c == '[' || c == ']';
}

}  // namespace

bool IsWebPagePath(std::string_view path) {
  for (std::string_view base : {std::string_view(escl::kBasePath), std::string_view(wsd::kServicePath)}) {
    if (path.substr(0, base.size()) == base && (path.size() == base.size() || path[base.size()] == '/')) return false;
  }
  return true;
}

WebAnswer AnswerWebRequest(std::string_view method, std::string_view path, std::string_view if_none_match) {
  const WebFile* file = nullptr;
  for (const WebFile& candidate : kFiles) {
    if (path == candidate.path) file = &candidate;
  }
  if (file == nullptr) return Plain(404, "no such resource\n");
  if (method != "GET" && method != "HEAD") {
    WebAnswer answer = Plain(405, "method not allowed\n");
    answer.headers.emplace_back("Allow", "GET, HEAD");
    return answer;
  }
  WebAnswer answer;
  const std::string etag = ETagOf(*file);
  if (!if_none_match.empty() && Matches(if_none_match, etag)) {
    answer.status = 304;
  } else {
    answer.content_type = file->content_type;
    answer.body.assign(reinterpret_cast<const char*>(file->data), *file->size);
  }
  answer.headers = {{"ETag", etag},
                    {"Cache-Control", "no-cache"},
                    {"Content-Security-Policy", kContentSecurityPolicy},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", "no-referrer"}};
  return answer;
}

std::string AdminUri(std::string_view host) {
  constexpr std::size_t kMaxHost = 255;
  if (host.empty() || host.size() > kMaxHost) return "";
  for (char c : host) {
    if (!IsHostCharacter(c)) return "";
  }
  return "http://" + std::string(host) + "/";
}

}  // namespace korval::server
