// SPDX-License-Identifier: MIT
#include "server/escl_service.h"

#include <algorithm>
#include <thread>

#include "escl/limits.h"
#include "escl/routes.h"
#include "escl/scan_settings.h"
#include "escl/uuid.h"
#include "server/device_condition.h"

namespace korval::server {

namespace {

using escl::JobState;
using escl::Outcome;

constexpr const char* kXml = "text/xml";
// How long NextDocument waits for a page that is not scanned yet before it
// answers 503.
constexpr int kPageWaitMs = 500;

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

}  // namespace

EsclService::EsclService(ServeScanner* scanner)
    : scanner_(scanner),
      capabilities_(escl::CapabilitiesDocument(scanner->caps())),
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

EsclResponse EsclService::Handle(const EsclRequest& request) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++counters_.requests;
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
    case escl::Route::kScannerCapabilities: return Capabilities();
    case escl::Route::kScannerStatus: return Status();
    case escl::Route::kCreateJob: return CreateJob(request);
    case escl::Route::kCancelJob: return CancelJob(match.job);
    case escl::Route::kNextDocument: {
      // A page that is about to be queued (just after the job started, or
      // between pages) is worth a short wait: clients that are told to come
      // back later wait a whole second.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPageWaitMs);
      for (;;) {
        bool not_ready = false;
        EsclResponse response = NextDocument(match.job, &not_ready);
        if (!not_ready || std::chrono::steady_clock::now() >= give_up) return response;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    case escl::Route::kScanImageInfo: return ImageInfo(match.job);
  }
  return Plain(Outcome::kFailed, "unhandled route");
}

EsclResponse EsclService::Capabilities() { return Document(capabilities_); }

EsclResponse EsclService::Status() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (escl::Job* job = jobs_.Active()) {
    job->completed = scanner_->PagesScanned();
    if (scanner_->Failed()) EndJob(job, JobState::kAborted);
  }
  return Document(escl::StatusDocument(scanner_->caps().has_feeder, true, jobs_.Snapshot(Now()),
                                       AnswerOf(scanner_->Condition()).state));
}

void EsclService::EndJob(escl::Job* job, JobState state) {
  if (escl::IsFinished(job->state)) return;
  if (state != JobState::kCompleted) {
    scanner_->Cancel();
    // A page on its way stops touching the image database now, so the next
    // job may start even while that connection lingers.
    if (stream_gate_ != nullptr) stream_gate_->Revoke();
    stream_gate_.reset();
  }
  job->completed = scanner_->PagesScanned();
  job->state = state;
}

EsclResponse EsclService::CreateJob(const EsclRequest& request) {
  std::lock_guard<std::mutex> hold(mutex_);
  escl::Job* active = jobs_.Active();
  if (active != nullptr && stream_gate_ == nullptr && Now() - last_activity_ > escl::kAbandonedJobSeconds) {
    // Nobody has asked for this job's pages for a long time.
    EndJob(active, JobState::kCanceled);
    active = nullptr;
  }
  if (active != nullptr) return Plain(Outcome::kBusy, "another job is running");

  escl::ScanSettings settings;
  std::string why;
  if (!escl::ParseScanSettings(request.body, &settings, &why)) return Plain(Outcome::kMalformed, why);
  JobGeometry geometry;
  Outcome outcome = scanner_->Configure(settings, &geometry, &why);
  if (outcome != Outcome::kOk) return Plain(outcome, why);

  if (!scanner_->Start(geometry)) return Plain(Outcome::kBusy, "the scanning thread could not start");
  geometry_ = geometry;
  escl::Job& job = jobs_.Add(escl::RandomUuid(), geometry.scan.pages, Now());
  job.state = JobState::kProcessing;
  last_activity_ = Now();
  ++counters_.jobs;

  EsclResponse response;
  response.status = escl::HttpStatus(Outcome::kCreated);
  response.headers.emplace_back("Location", std::string(escl::kBasePath) + "/ScanJobs/" + job.uuid);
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
  if (escl::IsFinished(job->state) || job->transferred >= job->pages) {
    return Plain(Outcome::kUnknown, "the job has no more pages");
  }
  last_activity_ = Now();
  if (stream_gate_ != nullptr) {
    *not_ready = true;
    return Plain(Outcome::kNotReady, "a page of this job is being delivered");
  }
  if (scanner_->Failed()) {
    EndJob(job, JobState::kAborted);
    const ConditionAnswer answer = AnswerOf(scanner_->Condition());
    return Plain(answer.next_document, answer.text);
  }
  if (scanner_->FeederExhausted()) {
    // A real feeder holds fewer sheets than the job could take.
    EndJob(job, JobState::kCompleted);
    return Plain(Outcome::kUnknown, "the job has no more pages");
  }
  // The oldest scanned page becomes the current transfer image.
  if (!scanner_->NextPageReady()) {
    *not_ready = true;
    return Plain(Outcome::kNotReady, "the next page is not scanned yet");
  }
  sim::PageReader reader;
  std::unique_ptr<encoders::ImageEncoder> encoder = MakeEncoderFor(geometry_.format);
  if (!scanner_->OpenNextPage(&reader) || encoder == nullptr) {
    EndJob(job, JobState::kAborted);
    return Plain(Outcome::kFailed, "the page cannot be read");
  }
  const XFER_IMAGE_PROPERTY& property = reader.property();
  EsclResponse response;
  response.content_type = geometry_.format;
  stream_gate_ = std::make_shared<StreamGate>();
  const StreamGate* gate = stream_gate_.get();
  response.stream = std::make_unique<PageStream>(
      std::move(encoder), reader, scanner_->session(), stream_gate_,
      [this, uuid, gate](bool complete) { PageEnded(uuid, gate, complete); });
  last_image_.job_uuid = uuid;
  last_image_.width = property.Width;
  last_image_.height = property.Height;
  last_image_.bytes_per_line = static_cast<std::uint32_t>(reader.RowBytes());
  return response;
}

void EsclService::PageEnded(const std::string& uuid, const StreamGate* gate, bool complete) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stream_gate_.get() != gate) return;  // revoked: its job has ended already
  stream_gate_.reset();
  last_activity_ = Now();
  escl::Job* job = jobs_.Find(uuid);
  if (complete) {
    ++counters_.pages;
    if (job == nullptr) return;
    ++job->transferred;
    if (job->transferred >= job->pages) EndJob(job, JobState::kCompleted);
    return;
  }
  ++counters_.pages_dropped;
  // The client went away in the middle of a page (or the scan failed):
  // the job ends so that the scanner is free again.
  if (job != nullptr) EndJob(job, scanner_->Failed() ? JobState::kAborted : JobState::kCanceled);
}

EsclResponse EsclService::ImageInfo(const std::string& uuid) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (jobs_.Find(uuid) == nullptr || last_image_.job_uuid != uuid) return Plain(Outcome::kUnknown, "no page yet");
  return Document(escl::ImageInfoDocument(last_image_));
}

}  // namespace korval::server
