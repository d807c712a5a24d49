// SPDX-License-Identifier: MIT
#include "server/escl_service.h"

#include <chrono>

#include "escl/documents.h"
#include "escl/http_status.h"
#include "escl/limits.h"
#include "escl/routes.h"
#include "escl/scan_settings.h"
#include "server/request_log.h"
#include "server/scanner_icon.h"
#include "server/web_page.h"

namespace korval::server {

namespace {

using escl::Outcome;

constexpr const char* kXml = "text/xml";
// How long NextDocument waits for a page that is not scanned yet before it
// answers 503.
constexpr std::chrono::milliseconds kPageWait(500);

HttpResponse Plain(Outcome outcome, const std::string& text) {
  HttpResponse response;
  response.status = escl::HttpStatus(outcome);
  response.content_type = "text/plain; charset=utf-8";
  response.body = text + "\n";
  if (outcome == Outcome::kNotReady) response.headers.emplace_back("Retry-After", "1");
  if (outcome == Outcome::kBusy) response.headers.emplace_back("Retry-After", "2");
  return response;
}

HttpResponse Document(std::string xml) {
  HttpResponse response;
  response.content_type = kXml;
  response.body = std::move(xml);
  return response;
}

// The job owner's answer as eSCL's; a device's refusal by its result code.
HttpResponse AnswerOf(const JobReply& reply) {
  switch (reply.outcome) {
    case JobOutcome::kOk: return HttpResponse{};
    case JobOutcome::kNotOffered: return Plain(Outcome::kNotOffered, reply.why);
    case JobOutcome::kBusy:
      return Plain(reply.code != 0 ? escl::OutcomeOfResult(reply.code) : Outcome::kBusy, reply.why);
    case JobOutcome::kNotReady: return Plain(Outcome::kNotReady, reply.why);
    case JobOutcome::kUnknown: return Plain(Outcome::kUnknown, reply.why);
    case JobOutcome::kFailed: return Plain(Outcome::kFailed, reply.why);
  }
  return Plain(Outcome::kFailed, reply.why);
}

escl::JobState StateOf(JobState state) {
  switch (state) {
    case JobState::kPending: return escl::JobState::kPending;
    case JobState::kProcessing: return escl::JobState::kProcessing;
    case JobState::kCompleted: return escl::JobState::kCompleted;
    case JobState::kCanceled: return escl::JobState::kCanceled;
    case JobState::kAborted: return escl::JobState::kAborted;
  }
  return escl::JobState::kAborted;
}

JobSettings SettingsOf(const escl::ScanSettings& scan) {
  JobSettings settings;
  settings.input = scan.source == escl::InputSource::kFeeder   ? JobInput::kFeeder
                   : scan.source == escl::InputSource::kCamera ? JobInput::kCamera
                                                               : JobInput::kPlaten;
  settings.duplex = scan.duplex;
  if (scan.color_mode) settings.mode = ScanModeOf(*scan.color_mode);
  settings.x_resolution = scan.x_resolution;
  settings.y_resolution = scan.y_resolution;
  if (scan.region) {
    const escl::ScanRegion& r = *scan.region;
    settings.region = JobRegion{r.x_offset, r.y_offset, r.width, r.height, r.must_honor};
  }
  settings.format = scan.document_format;
  return settings;
}

}  // namespace

EsclService::EsclService(ServeScanner* scanner, ScanJobs* jobs)
    : scanner_(scanner), jobs_(jobs), icon_(ScannerIconPng()) {}

HttpResponse EsclService::Handle(const HttpRequest& request) {
  escl::RouteMatch match = escl::MatchRoute(request.method, request.path);
  if (match.status == 404) return Plain(Outcome::kUnknown, "no such resource");
  if (match.status == 405) {
    HttpResponse response = Plain(Outcome::kWrongMethod, "method not allowed");
    response.headers.emplace_back("Allow", match.allow);
    return response;
  }
  if (request.body_too_large) {
    return Plain(Outcome::kTooLarge, "the request body exceeds " + std::to_string(escl::kMaxBodyBytes) + " bytes");
  }
  switch (match.route) {
    case escl::Route::kScannerCapabilities: return Capabilities(request.host);
    case escl::Route::kScannerStatus: return Status(request);
    case escl::Route::kCreateJob: return CreateJob(request);
    case escl::Route::kCancelJob: return CancelJob(match.job);
    case escl::Route::kNextDocument: return NextDocument(match.job);
    case escl::Route::kScanImageInfo: return ImageInfo(match.job);
    case escl::Route::kIcon: {
      if (icon_.empty()) return Plain(Outcome::kFailed, "the icon could not be drawn");
      HttpResponse response;
      response.content_type = "image/png";
      response.body = icon_;
      return response;
    }
  }
  return Plain(Outcome::kFailed, "unhandled route");
}

HttpResponse EsclService::Capabilities(const std::string& host) {
  // The page's address as this client reached the server.
  escl::DeviceCaps caps = scanner_->caps();
  caps.admin_uri = AdminUri(host);
  return Document(escl::CapabilitiesDocument(caps));
}

HttpResponse EsclService::Status(const HttpRequest& request) {
  const ScannerView view = jobs_->Status(request.client);
  escl::ScannerCondition scanner;
  scanner.has_feeder = view.has_feeder;
  scanner.feeder_loaded = view.feeder_loaded;
  scanner.condition = view.condition;
  scanner.base_uri = request.base_uri;
  std::vector<escl::JobSnapshot> jobs;
  for (const JobView& job : view.jobs) {
    const char* condition = job.canceled_at_device ? "JobCanceledAtDevice"
                            : job.condition != 0   ? escl::ConditionReason(job.condition)
                                                   : nullptr;
    jobs.push_back({job.key, StateOf(job.state), job.age_seconds, job.images_completed, job.images_to_transfer,
                    condition});
  }
  return Document(escl::StatusDocument(scanner, jobs));
}

HttpResponse EsclService::CreateJob(const HttpRequest& request) {
  escl::ScanSettings settings;
  std::string why;
  if (!escl::ParseScanSettings(request.body, &settings, &why)) return Plain(Outcome::kMalformed, why);
  if (log_ != nullptr) {
    for (const std::string& name : settings.unknown_elements) {
      log_->Once(name, "ignoring the ScanSettings element " + name + ", which this scanner does not know");
    }
  }
  const CreatedJob created = jobs_->Create(SettingsOf(settings), request.client);
  if (created.reply.outcome != JobOutcome::kOk) return AnswerOf(created.reply);
  HttpResponse response;
  response.status = escl::HttpStatus(Outcome::kCreated);
  // Absolute, as scanners give it: clients join it to nothing.
  response.headers.emplace_back("Location", request.base_uri + std::string(escl::kBasePath) + "/ScanJobs/" + created.key);
  return response;
}

// The order of a cancel's answers that clients survive (cancel_fence.h): a
// page or document on its way ends only 100 ms after the DELETE's answer has
// left, and that answer itself comes after a 100 ms hold, for the clean-up
// DELETE of a job that has ended already.
HttpResponse EsclService::CancelJob(const std::string& uuid) {
  cancel_fence_->Close();  // before the cancel ends the job's page
  if (!jobs_->Cancel(uuid)) {
    cancel_fence_->Open();
    return Plain(Outcome::kUnknown, "no such job");
  }
  HttpResponse response;
  response.stream = std::make_unique<HeldAnswer>();
  response.on_sent = [fence = cancel_fence_] { fence->Open(); };
  return response;
}

HttpResponse EsclService::NextDocument(const std::string& uuid) {
  DeliveredPage page = jobs_->WaitForNextPage(uuid, kPageWait);
  if (page.reply.outcome != JobOutcome::kOk) return AnswerOf(page.reply);
  HttpResponse response;
  response.content_type = page.format;
  response.stream = std::make_unique<FencedStream>(std::move(page.body), cancel_fence_);
  return response;
}

HttpResponse EsclService::ImageInfo(const std::string& uuid) {
  PageInfo page;
  if (!jobs_->LastPage(uuid, &page)) return Plain(Outcome::kUnknown, "no page yet");
  escl::ImageInfo info;
  info.job_uuid = page.key;
  info.width = page.width;
  info.height = page.height;
  info.bytes_per_line = page.bytes_per_line;
  return Document(escl::ImageInfoDocument(info));
}

}  // namespace korval::server
