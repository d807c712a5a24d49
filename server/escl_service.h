// SPDX-License-Identifier: MIT
// The eSCL protocol over a served scanner's jobs: each request under /eSCL
// (method, path, body) is read into a call of the job owner (ScanJobs), and
// its answer written back as an eSCL document, a page stream or a status.
// Nothing about a job's life is decided here.
#ifndef KORVAL_SERVER_ESCL_SERVICE_H_
#define KORVAL_SERVER_ESCL_SERVICE_H_

#include <memory>
#include <string>

#include "server/cancel_fence.h"
#include "server/http_exchange.h"
#include "server/scan_jobs.h"
#include "server/serve_scanner.h"

namespace korval::server {

class RequestLog;

class EsclService : public RequestHandler {
 public:
  EsclService(ServeScanner* scanner, ScanJobs* jobs);

  // Where skipped settings are noted (not owned; null: nowhere).
  void set_log(RequestLog* log) { log_ = log; }

  HttpResponse Handle(const HttpRequest& request) override;

 private:
  HttpResponse Capabilities(const std::string& host);
  HttpResponse Status(const HttpRequest& request);
  HttpResponse CreateJob(const HttpRequest& request);
  HttpResponse CancelJob(const std::string& uuid);
  HttpResponse NextDocument(const std::string& uuid);
  HttpResponse ImageInfo(const std::string& uuid);

  ServeScanner* scanner_;
  ScanJobs* jobs_;
  const std::string icon_;  // PNG
  RequestLog* log_ = nullptr;
  // Closed while a cancel is answered: the end of a page or document waits
  // for that answer (see cancel_fence.h).
  const std::shared_ptr<CancelFence> cancel_fence_ = std::make_shared<CancelFence>();
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_ESCL_SERVICE_H_
