// SPDX-License-Identifier: MIT
// The life of a served scanner's jobs, in no protocol's terms: a job is
// created from settings, hands out its pages one at a time (a PDF job its
// pages as one document), is cancelled by its client or ended by the device
// (a fault, cancel on the device, an empty feeder), and is let go when its
// client shows no sign of itself for the job time-out. Every protocol (eSCL
// today) translates its requests to these calls and the answers back; none
// keeps a job's state of its own. One lock guards it all.
//
// A job's key is the random last segment of its address: whoever holds it
// may fetch the job's pages and cancel it; the status shows it only to the
// client address that created the job.
#ifndef KORVAL_SERVER_SCAN_JOBS_H_
#define KORVAL_SERVER_SCAN_JOBS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <korval/types.h>

#include "server/body_stream.h"
#include "server/job_settings.h"
#include "server/job_table.h"
#include "server/page_stream.h"
#include "server/serve_scanner.h"

namespace korval::server {

// How a call about a job came out.
enum class JobOutcome {
  kOk,
  kNotOffered,  // settings the device does not offer, or an empty feeder
  kBusy,        // another job runs, or the device refuses for now
  kNotReady,    // the next page is not scanned yet, or another is on its way
  kUnknown,     // no such job, or it has no more pages
  kFailed,      // the scan failed
};

struct JobReply {
  JobOutcome outcome = JobOutcome::kOk;
  std::string why;  // for the client, unless kOk
  // A device's refusal of a new job: its result code (0: none).
  KULONG code = 0;
  // kNotOffered because the feeder is empty (not the settings).
  bool feeder_empty = false;
};

struct CreatedJob {
  JobReply reply;
  std::string key;
  std::uint32_t number = 0;  // see ServedJob::number
  // The size of each page the job scans.
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // lines
  std::uint32_t bytes_per_line = 0;
};

struct DeliveredPage {
  JobReply reply;
  std::string format;  // MIME type
  std::unique_ptr<BodyStream> body;
};

// The size of the page delivered last.
struct PageInfo {
  std::string key;
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // lines
  std::uint32_t bytes_per_line = 0;
};

// The scanner and its jobs as one client may see them.
struct ScannerView {
  bool has_feeder = false;
  bool feeder_loaded = true;
  // The device's live condition (busy, cover open), else what stopped the
  // last job; 0: none.
  KULONG condition = 0;
  // The device's live condition alone (0: none): what stops it now, not
  // what stopped the last job.
  KULONG live_condition = 0;
  std::vector<JobView> jobs;  // newest first
};

struct JobCounters {
  std::uint64_t requests = 0;
  std::uint64_t jobs = 0;
  std::uint64_t pages = 0;
  std::uint64_t pages_dropped = 0;
};

class RequestLog;

class ScanJobs {
 public:
  // The clock the time-outs run on, in seconds (tests give their own).
  using Clock = std::function<double()>;

  explicit ScanJobs(ServeScanner* scanner, Clock clock = nullptr);
  ~ScanJobs();  // cancels the running job
  ScanJobs(const ScanJobs&) = delete;
  ScanJobs& operator=(const ScanJobs&) = delete;

  // Where jobs are logged (not owned; null: nowhere).
  void set_log(RequestLog* log) { log_ = log; }
  // How long a job waits for its client's next sign: a request for its
  // next page after the previous one ended (or after it was created).
  void set_job_timeout(unsigned seconds) { job_timeout_ = seconds; }

  // Starts a job for `client` (its address): its key, or why not.
  CreatedJob Create(const JobSettings& settings, const std::string& client);
  // The job's next page, streamed while it is scanned. kNotReady when it
  // is not scanned yet (WaitForNextPage waits a little first).
  DeliveredPage NextPage(const std::string& key);
  // NextPage, waiting up to `wait` for a page about to be scanned.
  DeliveredPage WaitForNextPage(const std::string& key, std::chrono::milliseconds wait);
  // Cancels the job: false when there is no such job.
  bool Cancel(const std::string& key);
  // The job's last delivered page: false when the job has delivered none.
  bool LastPage(const std::string& key, PageInfo* info);
  // The scanner and its jobs as `client` may see them.
  ScannerView Status(const std::string& client);

  // A request reached the server (for the closing summary).
  void CountRequest();
  JobCounters counters();
  // Cancels the running job, if any (before the server stops).
  void CancelActive();
  // Cancels the running job when its client has shown no sign of itself
  // for the job time-out; called every so often.
  void CancelAbandoned();

 private:
  // Opens the job's next page with `encoder` (taken only on kOk): kOk,
  // kNotReady while it is not scanned or another page is on its way, or
  // the reply that ends the job (a stop, a failure). Under the lock.
  JobReply TakePage(ServedJob* job, std::unique_ptr<encoders::ImageEncoder>* encoder,
                    std::unique_ptr<PageStream>* stream);
  // The reply for `job` once EndAsStopped has ended it. Under the lock.
  JobReply StoppedReply(const ServedJob& job) const;
  // The PDF document of the job: its pages as one body.
  DeliveredPage Document(ServedJob* job);
  // For a PDF document's later pages: waits for the page (outside the
  // lock); nullptr when the job ended first, `*completed` when it ended
  // Completed.
  std::unique_ptr<PageStream> WaitForPage(const std::string& key, std::unique_ptr<encoders::ImageEncoder> encoder,
                                          bool* completed);
  // Ends the job in `state`, cancelling its scan when needed; `why` (if
  // any) is logged first.
  void End(ServedJob* job, JobState state, const std::string& why = std::string());
  // Ends `job` as the device condition that stopped its scan says (a
  // fault aborts it, cancel on the device cancels it, an empty feeder
  // completes it once its scanned pages are out); false when the scan has
  // not stopped so.
  bool EndAsStopped(ServedJob* job);
  // Ends `job`, whose scan has failed, as EndAsStopped does, else aborted.
  // A fault can fire between a first EndAsStopped and the failure seen
  // after it: looking again gives it its condition (an open cover, a jam)
  // instead of a bare abort.
  void EndFailed(ServedJob* job);
  // A stream of `key`'s page ended.
  void PageEnded(const std::string& key, const StreamGate* gate, bool complete, const PageInfo& page);
  // Cancels `job` (the active one, or null) when its client has shown no
  // sign for the time-out: true then.
  bool EndIfAbandoned(ServedJob* job);
  double Now() const;

  ServeScanner* scanner_;
  Clock clock_;

  std::mutex mutex_;
  JobTable jobs_;
  JobGeometry geometry_;  // of the active job
  // The gate of the page on its way, if any.
  std::shared_ptr<StreamGate> stream_gate_;
  // A PDF document of the active job is on its way.
  bool document_open_ = false;
  // The active job's client's last sign: its creation, a request for its
  // next page, the end of a page.
  double last_sign_ = 0.0;
  PageInfo last_page_;  // the last page delivered whole
  // The condition that stopped the last job (a jam ...), shown in the
  // status until the next job starts.
  KULONG last_condition_ = 0;
  // Why the job `failed_job_` failed (a document that could not be
  // scanned), kept past the scan's teardown for every later answer.
  std::string failed_job_;
  std::string failure_;
  JobCounters counters_;
  RequestLog* log_ = nullptr;
  unsigned job_timeout_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_SCAN_JOBS_H_
