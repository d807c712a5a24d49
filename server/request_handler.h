// SPDX-License-Identifier: MIT
// What the HTTP layer hands a request to, and what comes back: the eSCL
// service of one scanner, or the front of several (their list and their
// control). The HTTP layer only carries bytes.
#ifndef KORVAL_SERVER_REQUEST_HANDLER_H_
#define KORVAL_SERVER_REQUEST_HANDLER_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/body_stream.h"

namespace korval::server {

struct EsclRequest {
  std::string method;
  std::string path;
  std::string body;
  bool body_too_large = false;
  // Headers: Host names the scanning page's address in the capabilities.
  std::string host;
  // The server as this client addressed it ("http://host:port", the Host
  // checked), where job addresses start.
  std::string base_uri;
  std::string if_none_match;
};

struct EsclResponse {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is this page or document, streamed with chunked
  // transfer.
  std::unique_ptr<BodyStream> stream;
};

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Called from the server's threads, several at once.
  virtual EsclResponse Handle(const EsclRequest& request) = 0;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_REQUEST_HANDLER_H_
