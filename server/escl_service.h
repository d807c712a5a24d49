// SPDX-License-Identifier: MIT
// The eSCL protocol over the simulated scanner: each request (method, path,
// body) becomes a response, a whole document or a page stream. The HTTP
// layer only carries bytes; every decision about jobs, pages and status is
// taken here, under one lock.
#ifndef KORVAL_SERVER_ESCL_SERVICE_H_
#define KORVAL_SERVER_ESCL_SERVICE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "escl/documents.h"
#include "escl/http_status.h"
#include "escl/job_table.h"
#include "escl/limits.h"
#include "server/page_stream.h"
#include "server/serve_scanner.h"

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

// Counters for the closing summary and the tests.
struct ServiceCounters {
  std::uint64_t requests = 0;
  std::uint64_t jobs = 0;
  std::uint64_t pages = 0;
  std::uint64_t pages_dropped = 0;
};

class RequestLog;

class EsclService {
 public:
  explicit EsclService(ServeScanner* scanner);
  ~EsclService();

  // Where jobs are logged (not owned; null: nowhere).
  void set_log(RequestLog* log) { log_ = log; }
  // How long a job may wait for its next page to be fetched.
  void set_job_timeout(unsigned seconds) { job_timeout_ = seconds; }

  EsclResponse Handle(const EsclRequest& request);
  ServiceCounters counters();
  // Cancels the running job, if any (before the server stops).
  void CancelActiveJob();
  // Cancels the running job when nobody has fetched a page of it for the
  // job timeout; called every so often.
  void CancelAbandonedJob();

 private:
  EsclResponse Capabilities(const std::string& host);
  EsclResponse Status(const std::string& base_uri);
  EsclResponse CreateJob(const EsclRequest& request);
  EsclResponse CancelJob(const std::string& uuid);
  // `*not_ready` is set when the answer is 503 only because the page is not
  // there yet.
  EsclResponse NextDocument(const std::string& uuid, bool* not_ready);
  // Opens the job's next page with `encoder` (taken only on kOk): kOk,
  // kNotReady while it is not scanned or another page is on its way,
  // kUnknown when the scan has stopped (the job is ended as the stop says;
  // StoppedJobAnswer answers it), or kFailed (the job is ended then).
  // Under the lock.
  escl::Outcome TakePage(escl::Job* job, const std::string& uuid, std::unique_ptr<encoders::ImageEncoder>* encoder,
                         std::unique_ptr<PageStream>* stream);
  // The answer for `job` once EndJobAsStopped has ended it. Under the lock.
  EsclResponse StoppedJobAnswer(const escl::Job& job) const;
  // The PDF document of the job: its pages as one body.
  EsclResponse PdfDocument(escl::Job* job, const std::string& uuid, bool* not_ready);
  // For a PDF document's later pages: waits for the page (outside the lock);
  // nullptr when the job ended first, `*completed` when it ended Completed.
  std::unique_ptr<PageStream> WaitForPage(const std::string& uuid, std::unique_ptr<encoders::ImageEncoder> encoder,
                                          bool* completed);
  EsclResponse ImageInfo(const std::string& uuid);

  // Ends the active job in `state`, cancelling its scan when needed.
  void EndJob(escl::Job* job, escl::JobState state);
  // Ends `job` as the device condition that stopped its scan says (a
  // fault aborts it, cancel on the device cancels it, an empty feeder
  // completes it once its scanned pages are out); false when the scan has
  // not stopped so.
  bool EndJobAsStopped(escl::Job* job);
  // A stream of `uuid`'s page ended.
  void PageEnded(const std::string& uuid, const StreamGate* gate, bool complete, const escl::ImageInfo& image);
  double Now() const;

  ServeScanner* scanner_;
  const std::string icon_;  // PNG
  const std::chrono::steady_clock::time_point start_;

  std::mutex mutex_;
  escl::JobTable jobs_;
  JobGeometry geometry_;          // of the active job
  // The gate of the page on its way, if any.
  std::shared_ptr<StreamGate> stream_gate_;
  // A PDF document of the active job is on its way.
  bool document_open_ = false;
  double last_activity_ = 0.0;    // of the active job
  escl::ImageInfo last_image_;    // the last page delivered whole
  // The condition that stopped the last job (a jam ...), shown in
  // ScannerStatus until the next job starts.
  KULONG last_condition_ = 0;
  // Why the job `failed_job_` failed (a document that could not be
  // scanned), kept past the scan's teardown for every later answer.
  std::string failed_job_;
  std::string failure_;
  ServiceCounters counters_;
  RequestLog* log_ = nullptr;
  unsigned job_timeout_ = escl::kAbandonedJobSeconds;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_ESCL_SERVICE_H_
