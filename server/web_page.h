// SPDX-License-Identifier: MIT
// The scanning page that `korval serve` answers at "/": a few static files
// built into the binary. The page's script scans through the eSCL routes like
// any client, so nothing here changes any state: only GET and HEAD of a
// fixed list of paths are answered, and no path ever names a file on disk.
#ifndef KORVAL_SERVER_WEB_PAGE_H_
#define KORVAL_SERVER_WEB_PAGE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korval::server {

struct WebAnswer {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// True for the paths the page owns: everything outside the eSCL base path
// and the WSD service's path.
bool IsWebPagePath(std::string_view path);

// The answer to `method` `path` (without query): the file with its content
// type, a strict Content-Security-Policy and an ETag that the browser must
// revalidate (Cache-Control: no-cache); 304 when `if_none_match` names the
// current ETag, 404 for an unknown path, 405 (Allow: GET, HEAD) for another
// method.
WebAnswer AnswerWebRequest(std::string_view method, std::string_view path, std::string_view if_none_match);

// The page's address for a client that reached the server as `host` (the
// request's Host header, "name[:port]"): "http://HOST/", or empty when
// `host` is missing or not a plain host name or address.
std::string AdminUri(std::string_view host);

}  // namespace korval::server

#endif  // KORVAL_SERVER_WEB_PAGE_H_
