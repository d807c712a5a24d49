// SPDX-License-Identifier: MIT
#include "server/scan_jobs.h"

#include <algorithm>
#include <utility>

#include <korval/result_codes.h>

#include "server/device_condition.h"
#include "server/job_limits.h"
#include "server/pdf_stream.h"
#include "server/request_log.h"
#include "server/server_identity.h"
#include "sim/scan_signal.h"
#include "util/packed_rows.h"

namespace korval::server {

namespace {

constexpr const char* kPdf = "application/pdf";
constexpr int kJpegQuality = 90;
// How often a wait for a page looks again when the scanner announces
// nothing (a change it announces wakes the wait at once).
constexpr std::chrono::milliseconds kPagePoll(5);

JobReply Reply(JobOutcome outcome, std::string why) { return JobReply{outcome, std::move(why), 0}; }

// "3 pages of 850 x 1100 px, 100 dpi color, image/png, kept in memory".
std::string DescribeJob(const JobGeometry& geometry) {
  const sim::ScanSettings& scan = geometry.scan;
  return std::to_string(scan.pages) + (scan.pages == 1 ? " page of " : " pages of ") +
         std::to_string(geometry.device.width_pixels) + " x " + std::to_string(geometry.device.height_lines) +
         " px, " + std::to_string(scan.dpi) + " dpi " + sim::ModeName(scan.mode) + ", " + geometry.format +
         (scan.storage == sim::Storage::kSegments ? ", kept in segment files" : ", kept in memory");
}

}  // namespace

ScanJobs::ScanJobs(ServeScanner* scanner, Clock clock)
    : scanner_(scanner), clock_(std::move(clock)), jobs_(kMaxJobsKept), job_timeout_(kJobTimeoutSeconds) {
  if (!clock_) {
    const auto start = std::chrono::steady_clock::now();
    clock_ = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  }
}

ScanJobs::~ScanJobs() { CancelActive(); }

double ScanJobs::Now() const { return clock_(); }

void ScanJobs::CountRequest() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++counters_.requests;
}

JobCounters ScanJobs::counters() {
  std::lock_guard<std::mutex> hold(mutex_);
  return counters_;
}

void ScanJobs::CancelActive() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (ServedJob* job = jobs_.Active()) End(job, JobState::kCanceled);
}

bool ScanJobs::EndIfAbandoned(ServedJob* job) {
  // While a page is on its way its connection watches the client: a page
  // whose bytes are not taken ends the connection, and so the job.
  if (job == nullptr || IsFinished(job->state) || stream_gate_ != nullptr || Now() - last_sign_ <= job_timeout_) {
    return false;
  }
  End(job, JobState::kCanceled, "no page fetched for " + std::to_string(job_timeout_) + " s; its client is gone");
  return true;
}

void ScanJobs::CancelAbandoned() {
  std::lock_guard<std::mutex> hold(mutex_);
  EndIfAbandoned(jobs_.Active());
}

ScannerView ScanJobs::Status(const std::string& client) {
  std::lock_guard<std::mutex> hold(mutex_);
  ScannerView view;
  view.has_feeder = scanner_->caps().has_feeder;
  // Without a sheet count the simulated feeder is filled again for each
  // job: it is empty once a feeder job has scanned its last sheet.
  view.feeder_loaded = scanner_->conditions().FeederHasSheet() &&
                       scanner_->Condition() != sim::DeviceCondition::kNoDocuments;
  if (ServedJob* job = jobs_.Active()) {
    job->completed = scanner_->PagesScanned();
    // A stack of documents runs out before the job's page count.
    const bool ran_out = scanner_->Stopped().cause == sim::StopCause::kFeederEmpty;
    if (geometry_.from_feeder && (job->completed >= geometry_.scan.pages || ran_out)) view.feeder_loaded = false;
    if (!EndAsStopped(job) && scanner_->Failed()) EndFailed(job);
  }
  // The device's live condition (busy, cover open) first, then what
  // stopped the last job.
  view.condition = view.live_condition = scanner_->conditions().Refusal();
  if (view.condition == 0) view.condition = last_condition_;
  view.jobs = jobs_.Snapshot(Now(), client);
  return view;
}

bool ScanJobs::EndAsStopped(ServedJob* job) {
  if (IsFinished(job->state)) return false;
  const sim::ScanStop stop = scanner_->Stopped();
  // A real device's feeder may also run empty in the middle of a sheet.
  const bool device_empty = stop.cause == sim::StopCause::kSourceFailed &&
                            scanner_->Condition() == sim::DeviceCondition::kNoDocuments;
  if (stop.cause == sim::StopCause::kFeederEmpty || device_empty) {
    if (job->transferred < scanner_->PagesScanned()) return false;
    job->pages = job->transferred;
    End(job, JobState::kCompleted);
    return true;
  }
  if (stop.fault && stop.code == 0) {
    job->canceled_at_device = true;
    End(job, JobState::kCanceled);
    return true;
  }
  // A simulated fault, or the condition a real device reported.
  const KULONG code = stop.fault                          ? stop.code
                      : stop.cause != sim::StopCause::kNone ? ConditionCode(scanner_->Condition())
                                                            : 0;
  if (code == 0) return false;
  job->condition = code;
  last_condition_ = code;
  End(job, JobState::kAborted);
  return true;
}

void ScanJobs::EndFailed(ServedJob* job) {
  if (!EndAsStopped(job)) End(job, JobState::kAborted);
}

void ScanJobs::End(ServedJob* job, JobState state, const std::string& why) {
  if (IsFinished(job->state)) return;
  if (log_ != nullptr && !why.empty()) log_->Line("job " + job->key + ": " + why);
  if (state != JobState::kCompleted) {
    scanner_->Cancel();
    // A page on its way stops touching the image database now, so the next
    // job may start even while that connection lingers; it is dropped.
    if (stream_gate_ != nullptr) {
      stream_gate_->Revoke();
      ++counters_.pages_dropped;
    }
    stream_gate_.reset();
  }
  job->completed = scanner_->PagesScanned();
  job->state = state;
  // The reason goes with the scan's teardown: it is kept for the answers
  // to this job and for the log.
  std::string failure;
  if (state == JobState::kAborted && scanner_->Failed()) {
    failed_job_ = job->key;
    failure_ = failure = scanner_->FailureReason();
  }
  const bool sheet_limit = scanner_->Stopped().sheet_limit;
  // The job's pages are freed now, not when the next job starts.
  scanner_->Finish();
  if (log_ != nullptr) {
    log_->Line("job " + job->key + " " + JobStateName(state) + ": " + std::to_string(job->transferred) + " of " +
               std::to_string(job->pages) + " pages delivered" + (failure.empty() ? "" : ": " + failure) +
               (sheet_limit ? ": the job took its limit of " + std::to_string(sim::kStackJobSheets) +
                                  " sheets; the next job goes on with the stack"
                            : ""));
  }
}

CreatedJob ScanJobs::Create(const JobSettings& settings, const std::string& client) {
  std::lock_guard<std::mutex> hold(mutex_);
  CreatedJob created;
  ServedJob* active = jobs_.Active();
  if (active != nullptr && !EndIfAbandoned(active)) {
    created.reply = Reply(JobOutcome::kBusy, "another job is running");
    return created;
  }
  JobGeometry geometry;
  std::string why;
  if (!scanner_->Configure(settings, &geometry, &why)) {
    created.reply = Reply(JobOutcome::kNotOffered, why);
    return created;
  }
  if (geometry.scan.source != sim::Source::kPlaten && !scanner_->conditions().FeederHasSheet()) {
    created.reply = Reply(JobOutcome::kNotOffered, "the feeder is empty");
    created.reply.feeder_empty = true;
    return created;
  }
  last_condition_ = 0;
  if (!scanner_->Start(geometry)) {
    // The device refuses the job (busy, cover open): come back later.
    const sim::ScanStop stop = scanner_->Stopped();
    scanner_->Finish();
    created.reply = stop.fault ? JobReply{JobOutcome::kBusy, sim::FaultWords(*stop.fault), stop.code}
                               : Reply(JobOutcome::kBusy, "the scanning thread could not start");
    return created;
  }
  geometry_ = geometry;
  // The key is the job's address: random, so that it cannot be guessed.
  ServedJob& job = jobs_.Add(RandomUuid(), client, geometry.scan.pages, Now());
  job.state = JobState::kProcessing;
  last_sign_ = Now();
  ++counters_.jobs;
  if (log_ != nullptr) log_->Line("job " + job.key + " started: " + DescribeJob(geometry));
  created.key = job.key;
  created.number = job.number;
  created.width = geometry.device.width_pixels;
  created.height = geometry.device.height_lines;
  const sim::ModeLayout layout = sim::LayoutOf(geometry.scan.mode);
  created.bytes_per_line = static_cast<std::uint32_t>(
      util::PackedRowBytes(geometry.device.width_pixels, layout.bits_per_sample, layout.samples_per_pixel));
  return created;
}

bool ScanJobs::Cancel(const std::string& key) {
  std::lock_guard<std::mutex> hold(mutex_);
  ServedJob* job = jobs_.Find(key);
  if (job == nullptr) return false;
  End(job, JobState::kCanceled);
  return true;
}

DeliveredPage ScanJobs::WaitForNextPage(const std::string& key, std::chrono::milliseconds wait) {
  // A page that is about to be queued (just after the job started, or
  // between pages) is worth a short wait: clients that are told to come
  // back later wait a whole second.
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const std::uint64_t seen = sim::ScanEvents().Generation();
    DeliveredPage page = NextPage(key);
    if (page.reply.outcome != JobOutcome::kNotReady || std::chrono::steady_clock::now() >= give_up) return page;
    sim::ScanEvents().WaitPast(seen, kPagePoll);
  }
}

DeliveredPage ScanJobs::NextPage(const std::string& key) {
  std::lock_guard<std::mutex> hold(mutex_);
  DeliveredPage page;
  ServedJob* job = jobs_.Find(key);
  if (job == nullptr) {
    page.reply = Reply(JobOutcome::kUnknown, "no such job");
    return page;
  }
  if (job->state == JobState::kAborted) {
    page.reply = StoppedReply(*job);
    return page;
  }
  if (IsFinished(job->state) || job->transferred >= job->pages) {
    page.reply = Reply(JobOutcome::kUnknown, "the job has no more pages");
    return page;
  }
  last_sign_ = Now();
  if (stream_gate_ != nullptr || document_open_) {
    page.reply = Reply(JobOutcome::kNotReady, document_open_ ? "the job's document is being delivered"
                                                             : "a page of this job is being delivered");
    return page;
  }
  if (EndAsStopped(job)) {
    page.reply = StoppedReply(*job);
    return page;
  }
  if (geometry_.format == kPdf) return Document(job);
  std::unique_ptr<encoders::ImageEncoder> encoder = MakeEncoderFor(geometry_.format);
  std::unique_ptr<PageStream> stream;
  page.reply = TakePage(job, &encoder, &stream);
  if (page.reply.outcome != JobOutcome::kOk) return page;
  page.format = geometry_.format;
  page.body = std::move(stream);
  return page;
}

JobReply ScanJobs::StoppedReply(const ServedJob& job) const {
  // A fault is a failure of the job; cancel on the device and an empty
  // feeder end it, with no more pages.
  const sim::ScanStop stop = scanner_->Stopped();
  if (job.state == JobState::kAborted && stop.fault) return Reply(JobOutcome::kFailed, sim::FaultWords(*stop.fault));
  // A document that could not be scanned: the file and the cause.
  if (job.state == JobState::kAborted && last_condition_ == 0 && job.key == failed_job_) {
    return Reply(JobOutcome::kFailed, failure_);
  }
  if (job.state == JobState::kAborted) {
    const ResultCodeInfo* info = FindResultCode(last_condition_);
    return Reply(last_condition_ == IDB_ERR_DEVICE_BUSY ? JobOutcome::kBusy : JobOutcome::kFailed,
                 info != nullptr ? info->meaning : "the scan failed");
  }
  return Reply(JobOutcome::kUnknown, stop.fault ? sim::FaultWords(*stop.fault) : "the feeder is empty");
}

DeliveredPage ScanJobs::Document(ServedJob* job) {
  const std::string key = job->key;
  auto document = std::make_unique<PdfStream>(
      std::make_unique<encoders::PdfWriter>(kJpegQuality), job->pages - job->transferred,
      [this, key](std::unique_ptr<encoders::ImageEncoder> encoder, bool* completed) {
        return WaitForPage(key, std::move(encoder), completed);
      },
      [this] {
        std::lock_guard<std::mutex> hold(mutex_);
        document_open_ = false;
      });
  std::unique_ptr<encoders::ImageEncoder> encoder = document->FirstPageEncoder();
  std::unique_ptr<PageStream> first;
  DeliveredPage page;
  page.reply = TakePage(job, &encoder, &first);
  if (page.reply.outcome != JobOutcome::kOk) return page;
  document->Start(std::move(first));
  document_open_ = true;
  page.format = kPdf;
  page.body = std::move(document);
  return page;
}

std::unique_ptr<PageStream> ScanJobs::WaitForPage(const std::string& key,
                                                 std::unique_ptr<encoders::ImageEncoder> encoder, bool* completed) {
  for (;;) {
    const std::uint64_t seen = sim::ScanEvents().Generation();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ServedJob* job = jobs_.Find(key);
      if (job == nullptr) return nullptr;
      // The feeder or the stack of documents ran empty: the job is
      // complete with the pages sent.
      *completed = job->state == JobState::kCompleted;
      if (IsFinished(job->state)) return nullptr;
      last_sign_ = Now();
      std::unique_ptr<PageStream> stream;
      const JobOutcome outcome = TakePage(job, &encoder, &stream).outcome;
      *completed = job->state == JobState::kCompleted;
      if (outcome == JobOutcome::kOk) return stream;
      if (outcome != JobOutcome::kNotReady) return nullptr;
    }
    // The job ends (a cancel, a failure) or the page comes: both are seen
    // when the scanner announces them, or within one poll.
    sim::ScanEvents().WaitPast(seen, kPagePoll);
  }
}

JobReply ScanJobs::TakePage(ServedJob* job, std::unique_ptr<encoders::ImageEncoder>* encoder,
                            std::unique_ptr<PageStream>* stream) {
  if (stream_gate_ != nullptr) return Reply(JobOutcome::kNotReady, "a page of this job is being delivered");
  // A fault, a cancel on the device, an empty feeder.
  if (EndAsStopped(job)) return StoppedReply(*job);
  if (scanner_->Failed()) {
    EndFailed(job);
    return StoppedReply(*job);
  }
  // The oldest scanned page becomes the current transfer image.
  if (!scanner_->NextPageReady()) return Reply(JobOutcome::kNotReady, "the next page is not scanned yet");
  sim::PageReader reader;
  if (!scanner_->OpenNextPage(&reader) || *encoder == nullptr) {
    // The scan can stop between the page's being ready and its opening.
    EndFailed(job);
    return StoppedReply(*job);
  }
  const XFER_IMAGE_PROPERTY& property = reader.property();
  stream_gate_ = std::make_shared<StreamGate>();
  const StreamGate* gate = stream_gate_.get();
  PageInfo page;
  page.key = job->key;
  page.width = property.Width;
  page.height = property.Height;
  page.bytes_per_line = static_cast<std::uint32_t>(reader.RowBytes());
  *stream = std::make_unique<PageStream>(std::move(*encoder), reader, scanner_->session(), stream_gate_,
                                         [this, gate, page](bool complete) { PageEnded(page.key, gate, complete, page); });
  return JobReply{};
}

void ScanJobs::PageEnded(const std::string& key, const StreamGate* gate, bool complete, const PageInfo& page) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stream_gate_.get() != gate) return;  // revoked: its job has ended already
  stream_gate_.reset();
  sim::ScanEvents().Announce();  // a wait for the job's next page may take it now
  last_sign_ = Now();
  ServedJob* job = jobs_.Find(key);
  if (complete) {
    ++counters_.pages;
    // The page info describes the page delivered last.
    last_page_ = page;
    if (job == nullptr) return;
    ++job->transferred;
    job->completed = std::max(job->completed, scanner_->PagesScanned());
    if (job->transferred >= job->pages) End(job, JobState::kCompleted);
    return;
  }
  ++counters_.pages_dropped;
  // The client went away in the middle of a page (or the scan failed):
  // the job ends so that the scanner is free again.
  if (job != nullptr && !EndAsStopped(job)) {
    if (scanner_->Failed()) {
      EndFailed(job);
    } else {
      End(job, JobState::kCanceled, "its client left in the middle of a page");
    }
  }
}

bool ScanJobs::LastPage(const std::string& key, PageInfo* info) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (jobs_.Find(key) == nullptr || last_page_.key != key) return false;
  *info = last_page_;
  return true;
}

}  // namespace korval::server
