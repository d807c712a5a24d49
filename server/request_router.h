// SPDX-License-Identifier: MIT
// Which handler a request goes to: the control endpoint (the simulated
// device's faults, for tests), or the protocol whose paths it is under
// (eSCL's /eSCL; a second protocol adds its own). Every request is counted
// for the closing summary.
#ifndef KORVAL_SERVER_REQUEST_ROUTER_H_
#define KORVAL_SERVER_REQUEST_ROUTER_H_

#include <string>
#include <utility>
#include <vector>

#include "server/http_exchange.h"
#include "server/scan_jobs.h"
#include "sim/session.h"

namespace korval::server {

class RequestRouter : public RequestHandler {
 public:
  // `jobs` counts the requests; `session` is the device the control
  // endpoint changes.
  RequestRouter(ScanJobs* jobs, sim::Session* session) : jobs_(jobs), session_(session) {}

  // Requests whose path is `prefix` or under it go to `handler` (not owned).
  void Add(std::string prefix, RequestHandler* handler) { protocols_.emplace_back(std::move(prefix), handler); }

  HttpResponse Handle(const HttpRequest& request) override;

 private:
  ScanJobs* jobs_;
  sim::Session* session_;
  std::vector<std::pair<std::string, RequestHandler*>> protocols_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_REQUEST_ROUTER_H_
