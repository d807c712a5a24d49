// SPDX-License-Identifier: MIT
// One HTTP request as the server's protocols see it, its answer, and the
// interface the HTTP layer hands requests to. The HTTP layer carries bytes
// and knows no protocol; a handler (eSCL today) knows no socket.
#ifndef KORVAL_SERVER_HTTP_EXCHANGE_H_
#define KORVAL_SERVER_HTTP_EXCHANGE_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/body_stream.h"

namespace korval::server {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string body;
  bool body_too_large = false;
  // Headers: Host names the server's address as the client reached it.
  std::string host;
  // The server as this client addressed it ("http://host:port", the Host
  // checked), where job addresses start.
  std::string base_uri;
  std::string if_none_match;
  std::string content_type;  // empty: none sent
  // The client's address as text ("127.0.0.1", "::1"): whose job is whose.
  std::string client;
};

struct HttpResponse {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is this page or document, streamed with chunked
  // transfer.
  std::unique_ptr<BodyStream> stream;
  // When set, called once the answer has been sent whole or its connection
  // ended without it (on the HTTP layer's thread).
  std::function<void()> on_sent;
};

// What the HTTP layer hands every request to that is not its own (the
// web page's files). Called from the server's threads at once.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual HttpResponse Handle(const HttpRequest& request) = 0;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_HTTP_EXCHANGE_H_
