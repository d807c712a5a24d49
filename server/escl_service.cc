// SPDX-License-Identifier: MIT
#include "server/escl_service.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <korval/result_codes.h>

#include "escl/limits.h"
#include "escl/routes.h"
#include "escl/scan_settings.h"
#include "server/control_endpoint.h"
#include "server/device_condition.h"
#include "server/pdf_stream.h"
#include "server/request_log.h"
#include "server/scanner_icon.h"
#include "server/server_identity.h"
#include "server/web_page.h"
#include "sim/scan_signal.h"

namespace korval::server {

namespace {

using escl::JobState;
using escl::Outcome;

constexpr const char* kXml = "text/xml";
constexpr const char* kPdf = "application/pdf";
constexpr int kJpegQuality = 90;
// How long NextDocument waits for a page that is not scanned yet before it
// answers 503.
constexpr int kPageWaitMs = 500;
// How often a wait for a page looks again when the scanner announces
// nothing (a change it announces wakes the wait at once).
constexpr std::chrono::milliseconds kPagePoll(5);

EsclResponse Plain(Outcome outcome, const std::string& text) {
  EsclResponse response;
  response.status = escl::HttpStatus(outcome);
  response.content_type = "text/plain; charset=utf-8";
  response.body = text + "\n";
  if (outcome == Outcome::kNotReady) response.headers.emplace_back("Retry-After", "1");
  if (outcome == Outcome::kBusy) response.headers.emplace_back("Retry-After", "2");
  return response;
}

EsclResponse Document(std::string xml) {
  EsclResponse response;
  response.content_type = kXml;
  response.body = std::move(xml);
  return response;
}

// "3 pages of 850 x 1100 px, 100 dpi color, image/png, kept in memory".
std::string DescribeJob(const JobGeometry& geometry) {
  const sim::ScanSettings& scan = geometry.scan;
  return std::to_string(scan.pages) + (scan.pages == 1 ? " page of " : " pages of ") +
         std::to_string(geometry.device.width_pixels) + " x " + std::to_string(geometry.device.height_lines) +
         " px, " + std::to_string(scan.dpi) + " dpi " + sim::ModeName(scan.mode) + ", " + geometry.format +
         (scan.storage == sim::Storage::kSegments ? ", kept in segment files" : ", kept in memory");
}

}  // namespace

EsclService::EsclService(ServeScanner* scanner)
    : scanner_(scanner),
      icon_(ScannerIconPng()),
      start_(std::chrono::steady_clock::now()),
      jobs_(escl::kMaxJobsKept) {}

EsclService::~EsclService() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (escl::Job* job = jobs_.Active()) EndJob(job, JobState::kCanceled);
}

double EsclService::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

ServiceCounters EsclService::counters() {
  std::lock_guard<std::mutex> hold(mutex_);
  return counters_;
}

void EsclService::CancelActiveJob() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (escl::Job* job = jobs_.Active()) EndJob(job, JobState::kCanceled);
}

void EsclService::CancelAbandonedJob() {
  std::lock_guard<std::mutex> hold(mutex_);
  escl::Job* job = jobs_.Active();
  if (job != nullptr && stream_gate_ == nullptr && Now() - last_activity_ > job_timeout_) {
    if (log_ != nullptr) log_->Line("job " + job->uuid + ": no page fetched for " + std::to_string(job_timeout_) + " s");
    EndJob(job, JobState::kCanceled);
  }
}

EsclResponse EsclService::Handle(const EsclRequest& request) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++counters_.requests;
  }
  if (request.path == kControlPath) {
    const ControlAnswer answer =
        HandleControl(request.method, request.body, request.body_too_large, scanner_->session());
    EsclResponse response = Plain(answer.outcome, answer.text);
    if (answer.outcome == Outcome::kWrongMethod) response.headers.emplace_back("Allow", "GET, POST");
    return response;
  }
  escl::RouteMatch match = escl::MatchRoute(request.method, request.path);
  if (match.status == 404) return Plain(Outcome::kUnknown, "no such resource");
  if (match.status == 405) {
    EsclResponse response = Plain(Outcome::kWrongMethod, "method not allowed");
    response.headers.emplace_back("Allow", match.allow);
    return response;
  }
  if (request.body_too_large) {
    return Plain(Outcome::kTooLarge, "the request body exceeds " + std::to_string(escl::kMaxBodyBytes) + " bytes");
  }
  switch (match.route) {
    case escl::Route::kScannerCapabilities: return Capabilities(request.host);
    case escl::Route::kScannerStatus: return Status(request.base_uri);
    case escl::Route::kCreateJob: return CreateJob(request);
    case escl::Route::kCancelJob: return CancelJob(match.job);
    case escl::Route::kNextDocument: {
      // A page that is about to be queued (just after the job started, or
      // between pages) is worth a short wait: clients that are told to come
      // back later wait a whole second.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPageWaitMs);
      for (;;) {
        const std::uint64_t seen = sim::ScanEvents().Generation();
        bool not_ready = false;
        EsclResponse response = NextDocument(match.job, &not_ready);
        if (!not_ready || std::chrono::steady_clock::now() >= give_up) return response;
        sim::ScanEvents().WaitPast(seen, kPagePoll);
      }
    }
    case escl::Route::kScanImageInfo: return ImageInfo(match.job);
    case escl::Route::kIcon: {
      if (icon_.empty()) return Plain(Outcome::kFailed, "the icon could not be drawn");
      EsclResponse response;
      response.content_type = "image/png";
      response.body = icon_;
      return response;
    }
  }
  return Plain(Outcome::kFailed, "unhandled route");
}

EsclResponse EsclService::Capabilities(const std::string& host) {
  // The page's address as this client reached the server.
  escl::DeviceCaps caps = scanner_->caps();
  caps.admin_uri = AdminUri(host);
  return Document(escl::CapabilitiesDocument(caps));
}

EsclResponse EsclService::Status(const std::string& base_uri) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Without a sheet count the simulated feeder is filled again for each
  // job: it is empty once a feeder job has scanned its last sheet.
  bool feeder_loaded = scanner_->conditions().FeederHasSheet() &&
                       scanner_->Condition() != sim::DeviceCondition::kNoDocuments;
  if (escl::Job* job = jobs_.Active()) {
    job->completed = scanner_->PagesScanned();
    // A stack of documents runs out before the job's page count.
    const bool ran_out = scanner_->Stopped().cause == sim::StopCause::kFeederEmpty;
    if (geometry_.from_feeder && (job->completed >= geometry_.scan.pages || ran_out)) feeder_loaded = false;
    if (!EndJobAsStopped(job) && scanner_->Failed()) EndJob(job, JobState::kAborted);
  }
  escl::ScannerCondition scanner;
  scanner.has_feeder = scanner_->caps().has_feeder;
  scanner.feeder_loaded = feeder_loaded;
  // The device's live condition (busy, cover open) first, then what
  // stopped the last job.
  scanner.condition = scanner_->conditions().Refusal();
  if (scanner.condition == 0) scanner.condition = last_condition_;
  scanner.base_uri = base_uri;
  return Document(escl::StatusDocument(scanner, jobs_.Snapshot(Now())));
}

bool EsclService::EndJobAsStopped(escl::Job* job) {
  if (escl::IsFinished(job->state)) return false;
  const sim::ScanStop stop = scanner_->Stopped();
  // A real device's feeder may also run empty in the middle of a sheet.
  const bool device_empty = stop.cause == sim::StopCause::kSourceFailed &&
                            scanner_->Condition() == sim::DeviceCondition::kNoDocuments;
  if (stop.cause == sim::StopCause::kFeederEmpty || device_empty) {
    if (job->transferred < scanner_->PagesScanned()) return false;
    job->pages = job->transferred;
    EndJob(job, JobState::kCompleted);
    return true;
  }
  if (stop.fault && stop.code == 0) {
    job->condition = "JobCanceledAtDevice";
    EndJob(job, JobState::kCanceled);
    return true;
  }
  // A simulated fault, or the condition a real device reported.
  const KULONG code = stop.fault                          ? stop.code
                      : stop.cause != sim::StopCause::kNone ? ConditionCode(scanner_->Condition())
                                                            : 0;
  if (code == 0) return false;
  job->condition = escl::ConditionReason(code);
  last_condition_ = code;
  EndJob(job, JobState::kAborted);
  return true;
}

void EsclService::EndJob(escl::Job* job, JobState state) {
  if (escl::IsFinished(job->state)) return;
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
  std::string why;
  if (state == JobState::kAborted && scanner_->Failed()) {
    failed_job_ = job->uuid;
    failure_ = why = scanner_->FailureReason();
  }
  const bool sheet_limit = scanner_->Stopped().sheet_limit;
  // The job's pages are freed now, not when the next job starts.
  scanner_->Finish();
  if (log_ != nullptr) {
    log_->Line("job " + job->uuid + " " + escl::JobStateName(state) + ": " + std::to_string(job->transferred) +
               " of " + std::to_string(job->pages) + " pages delivered" + (why.empty() ? "" : ": " + why) +
               (sheet_limit ? ": the job took its limit of " + std::to_string(sim::kStackJobSheets) +
                               " sheets; the next job goes on with the stack"
                             : ""));
  }
}

EsclResponse EsclService::CreateJob(const EsclRequest& request) {
  std::lock_guard<std::mutex> hold(mutex_);
  escl::Job* active = jobs_.Active();
  if (active != nullptr && stream_gate_ == nullptr && Now() - last_activity_ > job_timeout_) {
    // Nobody has asked for this job's pages for a long time.
    EndJob(active, JobState::kCanceled);
    active = nullptr;
  }
  if (active != nullptr) return Plain(Outcome::kBusy, "another job is running");

  escl::ScanSettings settings;
  std::string why;
  if (!escl::ParseScanSettings(request.body, &settings, &why)) return Plain(Outcome::kMalformed, why);
  if (log_ != nullptr) {
    for (const std::string& name : settings.unknown_elements) {
      log_->Once(name, "ignoring the ScanSettings element " + name + ", which this scanner does not know");
    }
  }
  JobGeometry geometry;
  Outcome outcome = scanner_->Configure(settings, &geometry, &why);
  if (outcome != Outcome::kOk) return Plain(outcome, why);

  if (geometry.scan.source != sim::Source::kPlaten && !scanner_->conditions().FeederHasSheet()) {
    return Plain(Outcome::kNotOffered, "the feeder is empty");
  }
  last_condition_ = 0;
  if (!scanner_->Start(geometry)) {
    // The device refuses the job (busy, cover open): 503, come back later.
    const sim::ScanStop stop = scanner_->Stopped();
    scanner_->Finish();
    if (stop.fault) return Plain(escl::OutcomeOfResult(stop.code), sim::FaultWords(*stop.fault));
    return Plain(Outcome::kBusy, "the scanning thread could not start");
  }
  geometry_ = geometry;
  escl::Job& job = jobs_.Add(RandomUuid(), geometry.scan.pages, Now());
  job.state = JobState::kProcessing;
  last_activity_ = Now();
  ++counters_.jobs;
  if (log_ != nullptr) log_->Line("job " + job.uuid + " started: " + DescribeJob(geometry));

  EsclResponse response;
  response.status = escl::HttpStatus(Outcome::kCreated);
  // Absolute, as scanners give it: clients join it to nothing.
  response.headers.emplace_back("Location", request.base_uri + std::string(escl::kBasePath) + "/ScanJobs/" + job.uuid);
  return response;
}

EsclResponse EsclService::CancelJob(const std::string& uuid) {
  std::lock_guard<std::mutex> hold(mutex_);
  escl::Job* job = jobs_.Find(uuid);
  if (job == nullptr) return Plain(Outcome::kUnknown, "no such job");
  EndJob(job, JobState::kCanceled);
  return EsclResponse{};
}

EsclResponse EsclService::NextDocument(const std::string& uuid, bool* not_ready) {
  std::lock_guard<std::mutex> hold(mutex_);
  escl::Job* job = jobs_.Find(uuid);
  if (job == nullptr) return Plain(Outcome::kUnknown, "no such job");
  if (job->state == JobState::kAborted) return StoppedJobAnswer(*job);
  if (escl::IsFinished(job->state) || job->transferred >= job->pages) {
    return Plain(Outcome::kUnknown, "the job has no more pages");
  }
  last_activity_ = Now();
  if (stream_gate_ != nullptr) {
    *not_ready = true;
    return Plain(Outcome::kNotReady, "a page of this job is being delivered");
  }
  if (EndJobAsStopped(job)) return StoppedJobAnswer(*job);
  if (geometry_.format == kPdf) return PdfDocument(job, uuid, not_ready);
  std::unique_ptr<encoders::ImageEncoder> encoder = MakeEncoderFor(geometry_.format);
  std::unique_ptr<PageStream> stream;
  switch (TakePage(job, uuid, &encoder, &stream)) {
    case Outcome::kOk: break;
    case Outcome::kNotReady:
      *not_ready = true;
      return Plain(Outcome::kNotReady, "the next page is not scanned yet");
    default: return StoppedJobAnswer(*job);  // the scan stopped since the check above, or failed
  }
  EsclResponse response;
  response.content_type = geometry_.format;
  response.stream = std::move(stream);
  return response;
}

EsclResponse EsclService::StoppedJobAnswer(const escl::Job& job) const {
  // A fault is a failure of the job; cancel on the device and an empty
  // feeder end it, with no more pages.
  const sim::ScanStop stop = scanner_->Stopped();
  if (job.state == JobState::kAborted && stop.fault) return Plain(Outcome::kFailed, sim::FaultWords(*stop.fault));
  // A document that could not be scanned: the file and the cause.
  if (job.state == JobState::kAborted && last_condition_ == 0 && job.uuid == failed_job_) {
    return Plain(Outcome::kFailed, failure_);
  }
  if (job.state == JobState::kAborted) {
    const ResultCodeInfo* info = FindResultCode(last_condition_);
    return Plain(last_condition_ == IDB_ERR_DEVICE_BUSY ? Outcome::kBusy : Outcome::kFailed,
                 info != nullptr ? info->meaning : "the scan failed");
  }
  return Plain(Outcome::kUnknown, stop.fault ? sim::FaultWords(*stop.fault) : "the feeder is empty");
}

EsclResponse EsclService::PdfDocument(escl::Job* job, const std::string& uuid, bool* not_ready) {
  if (document_open_) {
    *not_ready = true;
    return Plain(Outcome::kNotReady, "the job's document is being delivered");
  }
  auto document = std::make_unique<PdfStream>(
      std::make_unique<encoders::PdfWriter>(kJpegQuality), job->pages - job->transferred,
      [this, uuid](std::unique_ptr<encoders::ImageEncoder> encoder, bool* completed) {
        return WaitForPage(uuid, std::move(encoder), completed);
      },
      [this] {
        std::lock_guard<std::mutex> hold(mutex_);
        document_open_ = false;
      });
  std::unique_ptr<encoders::ImageEncoder> encoder = document->FirstPageEncoder();
  std::unique_ptr<PageStream> first;
  switch (TakePage(job, uuid, &encoder, &first)) {
    case Outcome::kOk: break;
    case Outcome::kNotReady:
      *not_ready = true;
      return Plain(Outcome::kNotReady, "the next page is not scanned yet");
    default: return StoppedJobAnswer(*job);
  }
  document->Start(std::move(first));
  document_open_ = true;
  EsclResponse response;
  response.content_type = kPdf;
  response.stream = std::move(document);
  return response;
}

std::unique_ptr<PageStream> EsclService::WaitForPage(const std::string& uuid,
                                                    std::unique_ptr<encoders::ImageEncoder> encoder, bool* completed) {
  for (;;) {
    const std::uint64_t seen = sim::ScanEvents().Generation();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      escl::Job* job = jobs_.Find(uuid);
      if (job == nullptr) return nullptr;
      // The feeder or the stack of documents ran empty: the job is
      // complete with the pages sent.
      *completed = job->state == JobState::kCompleted;
      if (escl::IsFinished(job->state)) return nullptr;
      last_activity_ = Now();
      std::unique_ptr<PageStream> stream;
      Outcome outcome = TakePage(job, uuid, &encoder, &stream);
      *completed = job->state == JobState::kCompleted;
      if (outcome == Outcome::kOk) return stream;
      if (outcome != Outcome::kNotReady) return nullptr;
    }
    // The job ends (a cancel, a failure) or the page comes: both are seen
    // when the scanner announces them, or within one poll.
    sim::ScanEvents().WaitPast(seen, kPagePoll);
  }
}

Outcome EsclService::TakePage(escl::Job* job, const std::string& uuid,
                              std::unique_ptr<encoders::ImageEncoder>* encoder, std::unique_ptr<PageStream>* stream) {
  if (stream_gate_ != nullptr) return Outcome::kNotReady;  // a page of this job is being delivered
  if (EndJobAsStopped(job)) return Outcome::kUnknown;  // a fault, a cancel on the device, an empty feeder
  if (scanner_->Failed()) {
    EndJob(job, JobState::kAborted);
    return Outcome::kFailed;
  }
  // The oldest scanned page becomes the current transfer image.
  if (!scanner_->NextPageReady()) return Outcome::kNotReady;
  sim::PageReader reader;
  if (!scanner_->OpenNextPage(&reader) || *encoder == nullptr) {
    EndJob(job, JobState::kAborted);
    return Outcome::kFailed;
  }
  const XFER_IMAGE_PROPERTY& property = reader.property();
  stream_gate_ = std::make_shared<StreamGate>();
  const StreamGate* gate = stream_gate_.get();
  escl::ImageInfo image;
  image.job_uuid = uuid;
  image.width = property.Width;
  image.height = property.Height;
  image.bytes_per_line = static_cast<std::uint32_t>(reader.RowBytes());
  *stream = std::make_unique<PageStream>(std::move(*encoder), reader, scanner_->session(), stream_gate_,
                                         [this, uuid, gate, image](bool complete) {
                                           PageEnded(uuid, gate, complete, image);
                                         });
  return Outcome::kOk;
}

void EsclService::PageEnded(const std::string& uuid, const StreamGate* gate, bool complete,
                            const escl::ImageInfo& image) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stream_gate_.get() != gate) return;  // revoked: its job has ended already
  stream_gate_.reset();
  sim::ScanEvents().Announce();  // a wait for the job's next page may take it now
  last_activity_ = Now();
  escl::Job* job = jobs_.Find(uuid);
  if (complete) {
    ++counters_.pages;
    // ScanImageInfo describes the page delivered last.
    last_image_ = image;
    if (job == nullptr) return;
    ++job->transferred;
    job->completed = std::max(job->completed, scanner_->PagesScanned());
    if (job->transferred >= job->pages) EndJob(job, JobState::kCompleted);
    return;
  }
  ++counters_.pages_dropped;
  // The client went away in the middle of a page (or the scan failed):
  // the job ends so that the scanner is free again.
  if (job != nullptr && !EndJobAsStopped(job)) {
    EndJob(job, scanner_->Failed() ? JobState::kAborted : JobState::kCanceled);
  }
}

EsclResponse EsclService::ImageInfo(const std::string& uuid) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (jobs_.Find(uuid) == nullptr || last_image_.job_uuid != uuid) return Plain(Outcome::kUnknown, "no page yet");
  return Document(escl::ImageInfoDocument(last_image_));
}

}  // namespace korval::server
