// SPDX-License-Identifier: MIT
#include "server/request_router.h"

#include "escl/http_status.h"
#include "server/control_endpoint.h"

namespace korval::server {

namespace {

HttpResponse Plain(escl::Outcome outcome, const std::string& text) {
  HttpResponse response;
  response.status = escl::HttpStatus(outcome);
  response.content_type = "text/plain; charset=utf-8";
  response.body = text + "\n";
  return response;
}

bool IsUnder(const std::string& path, const std::string& prefix) {
  return path.compare(0, prefix.size(), prefix) == 0 && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

}  // namespace

HttpResponse RequestRouter::Handle(const HttpRequest& request) {
  jobs_->CountRequest();
  if (request.path == kControlPath) {
    const ControlAnswer answer = HandleControl(request.method, request.body, request.body_too_large, session_);
    HttpResponse response = Plain(answer.outcome, answer.text);
    if (answer.outcome == escl::Outcome::kWrongMethod) response.headers.emplace_back("Allow", "GET, POST");
    return response;
  }
  for (const auto& [prefix, handler] : protocols_) {
    if (IsUnder(request.path, prefix)) return handler->Handle(request);
  }
  return Plain(escl::Outcome::kUnknown, "no such resource");
}

}  // namespace korval::server
