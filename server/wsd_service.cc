// SPDX-License-Identifier: MIT
#include "server/wsd_service.h"

#include <chrono>
#include <ctime>

#include "escl/limits.h"
#include "server/framed_body.h"
#include "server/job_limits.h"
#include "server/server_identity.h"
#include "server/web_page.h"
#include "server/wsd_translation.h"
#include "wsd/discovery.h"
#include "wsd/jobs.h"
#include "wsd/limits.h"
#include "wsd/metadata.h"
#include "wsd/operations.h"
#include "wsd/qnames.h"
#include "wsd/retrieve_image.h"
#include "wsd/scanner_elements.h"

namespace korval::server {

namespace {

constexpr const char* kSoapType = "application/soap+xml; charset=utf-8";
// How long RetrieveImage waits for a page that is not scanned yet: WS-Scan
// has no "come back later", so the answer waits, in slices, for the page
// (a feeder's next sheet, a slow scanner) or the job's end.
constexpr std::chrono::milliseconds kPageSlice(500);
constexpr int kPageSlices = 60;
// The scan service's id in the metadata: one service a device, the same
// across restarts.
constexpr const char* kScanServiceId = "urn:korval:wsd:scan";

std::string NewMessageId() { return "urn:uuid:" + RandomUuid(); }

HttpResponse Plain(unsigned status, const std::string& text) {
  HttpResponse response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.body = text + "\n";
  return response;
}

HttpResponse Soap(std::string envelope) {
  HttpResponse response;
  response.content_type = kSoapType;
  response.body = std::move(envelope);
  return response;
}

HttpResponse FaultAnswer(const wsd::Fault& fault, const std::string& relates_to) {
  HttpResponse response = Soap(wsd::FaultEnvelope(fault, NewMessageId(), relates_to));
  response.status = static_cast<unsigned>(wsd::HttpStatus(fault));
  return response;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// application/soap+xml, parameters allowed (SOAP 1.2's HTTP binding).
bool IsSoapMediaType(const std::string& type) {
  static const std::string kType = "application/soap+xml";
  if (type.size() < kType.size()) return false;
  for (std::size_t i = 0; i < kType.size(); ++i) {
    if (Lower(type[i]) != kType[i]) return false;
  }
  const std::string rest = type.substr(kType.size());
  const std::size_t first = rest.find_first_not_of(" \t");
  return first == std::string::npos || rest[first] == ';';
}

long long Now() { return static_cast<long long>(std::time(nullptr)); }

// The job `number` among those `view` shows; nullptr when none.
const JobView* FindJob(const ScannerView& view, std::uint32_t number) {
  for (const JobView& job : view.jobs) {
    if (job.number == number) return &job;
  }
  return nullptr;
}

// The answer to a RetrieveImage that found no page: why, as WS-Scan says it.
wsd::Fault PageFault(const JobReply& reply, const JobView* job) {
  switch (reply.outcome) {
    case JobOutcome::kUnknown:
      if (job != nullptr && job->state == JobState::kCanceled) return wsd::faults::JobCancelled();
      return wsd::faults::NoImagesAvailable();
    case JobOutcome::kBusy: return wsd::faults::NotAcceptingJobs(reply.why);
    case JobOutcome::kNotReady: return wsd::faults::InternalError("the next page is not scanned yet");
    default: return wsd::faults::InternalError(reply.why);
  }
}

}  // namespace

std::string WsdDeviceAddress(const std::string& uuid) { return wsd::EndpointAddress(uuid); }

WsdService::WsdService(ServeScanner* scanner, ScanJobs* jobs, std::string name)
    : scanner_(scanner), jobs_(jobs), name_(std::move(name)) {}

HttpResponse WsdService::Handle(const HttpRequest& request) {
  if (request.path != kWsdPath) return Plain(404, "no such resource");
  if (request.method != "POST") {
    HttpResponse response = Plain(405, "method not allowed: WS-Scan requests are POSTed");
    response.headers.emplace_back("Allow", "POST");
    return response;
  }
  if (request.body_too_large) {
    return Plain(413, "the request body exceeds " + std::to_string(escl::kMaxBodyBytes) + " bytes");
  }
  if (!IsSoapMediaType(request.content_type)) {
    return Plain(415, "a WS-Scan request is a SOAP 1.2 envelope (Content-Type: application/soap+xml)");
  }
  wsd::Envelope envelope;
  wsd::Fault fault;
  if (!wsd::ReadEnvelope(request.body, &envelope, &fault, wsd::kMaxEnvelopeBytes)) return FaultAnswer(fault, "");
  const std::string& id = envelope.headers.message_id;
  if (envelope.headers.to.empty()) return FaultAnswer(wsd::faults::HeaderRequired("wsa:To"), id);
  if (!AddressedToUs(envelope.headers.to, request)) {
    return FaultAnswer(wsd::faults::DestinationUnreachable(envelope.headers.to), id);
  }
  const std::optional<wsd::Operation> operation = wsd::OperationOf(envelope, &fault);
  if (!operation) return FaultAnswer(fault, id);
  switch (*operation) {
    case wsd::Operation::kTransferGet: return Metadata(request, envelope);
    case wsd::Operation::kGetScannerElements: return ScannerElements(request, envelope);
    case wsd::Operation::kValidateScanTicket: return ValidateTicket(envelope);
    case wsd::Operation::kCreateScanJob: return CreateJob(request, envelope);
    case wsd::Operation::kRetrieveImage: return RetrieveImage(request, envelope);
    case wsd::Operation::kCancelJob: return CancelJob(request, envelope);
    case wsd::Operation::kGetJobElements: return JobElements(request, envelope);
    case wsd::Operation::kGetActiveJobs: return JobList(request, envelope, true);
    case wsd::Operation::kGetJobHistory: return JobList(request, envelope, false);
  }
  return FaultAnswer(wsd::faults::InternalError("unhandled operation"), id);
}

bool WsdService::AddressedToUs(const std::string& to, const HttpRequest& request) const {
  if (to == WsdDeviceAddress(scanner_->caps().uuid)) return true;
  // Any name of the server: the Host guard has checked the one used.
  const std::size_t scheme = to.find("://");
  if (scheme == std::string::npos) return false;
  const std::string name = to.substr(0, scheme);
  if (name != (request.base_uri.rfind("https:", 0) == 0 ? "https" : "http")) return false;
  const std::size_t path = to.find('/', scheme + 3);
  return path != std::string::npos && path > scheme + 3 && to.compare(path, std::string::npos, kWsdPath) == 0;
}

HttpResponse WsdService::Metadata(const HttpRequest& request, const wsd::Envelope& envelope) {
  const escl::DeviceCaps& caps = scanner_->caps();
  wsd::DeviceMetadata device;
  const std::size_t space = caps.make_and_model.find(' ');
  device.manufacturer = space == std::string::npos ? caps.make_and_model : caps.make_and_model.substr(0, space);
  device.model_name = caps.make_and_model;
  device.presentation_url = AdminUri(request.host);
  device.friendly_name = name_;
  device.serial_number = caps.serial_number;
  device.device_address = WsdDeviceAddress(caps.uuid);
  device.service_id = kScanServiceId;
  device.service_address = request.base_uri + kWsdPath;
  return Soap(wsd::TransferGetResponse(device, NewMessageId(), envelope.headers.message_id));
}

HttpResponse WsdService::ScannerElements(const HttpRequest& request, const wsd::Envelope& envelope) {
  std::vector<wsd::QName> names;
  wsd::Fault fault;
  if (!wsd::ReadRequestedElements(envelope.body, &names, &fault)) {
    return FaultAnswer(fault, envelope.headers.message_id);
  }
  wsd::ScannerElements scanner;
  scanner.description.name = name_;
  scanner.description.info = scanner_->caps().make_and_model;
  scanner.caps = WsdCapsOf(scanner_->caps());
  scanner.status = WsdStatusOf(jobs_->Status(request.client), DateTimeOf(Now()));
  return Soap(wsd::GetScannerElementsResponse(scanner, names, NewMessageId(), envelope.headers.message_id));
}

HttpResponse WsdService::ValidateTicket(const wsd::Envelope& envelope) {
  wsd::ScanTicket ticket;
  wsd::Fault fault;
  if (!wsd::ReadScanTicket(envelope.body, &ticket, &fault)) return FaultAnswer(fault, envelope.headers.message_id);
  wsd::ScanTicket resolved;
  JobSettings settings;
  std::string why;
  const bool valid = !wsd::CheckTicket(ticket, WsdCapsOf(scanner_->caps()), &resolved) &&
                     SettingsOfTicket(ticket, resolved, &settings, &why);
  return Soap(wsd::ValidateScanTicketResponse(valid ? std::optional<wsd::ScanTicket>(resolved) : std::nullopt,
                                              NewMessageId(), envelope.headers.message_id));
}

HttpResponse WsdService::CreateJob(const HttpRequest& request, const wsd::Envelope& envelope) {
  const std::string& id = envelope.headers.message_id;
  wsd::ScanTicket ticket;
  wsd::Fault fault;
  if (!wsd::ReadScanTicket(envelope.body, &ticket, &fault)) return FaultAnswer(fault, id);
  wsd::ScanTicket resolved;
  if (std::optional<wsd::Fault> refused = wsd::CheckTicket(ticket, WsdCapsOf(scanner_->caps()), &resolved)) {
    return FaultAnswer(*refused, id);
  }
  JobSettings settings;
  std::string why;
  if (!SettingsOfTicket(ticket, resolved, &settings, &why)) return FaultAnswer(wsd::faults::NotOffered(why), id);
  const CreatedJob created = jobs_->Create(settings, request.client);
  switch (created.reply.outcome) {
    case JobOutcome::kOk: break;
    case JobOutcome::kNotOffered:
      // An empty feeder is WS-Scan's "no images available" at
      // CreateScanJob.
      return FaultAnswer(created.reply.feeder_empty ? wsd::faults::NoImagesAvailable()
                                                    : wsd::faults::NotOffered(created.reply.why),
                         id);
    case JobOutcome::kBusy: return FaultAnswer(wsd::faults::NotAcceptingJobs(created.reply.why), id);
    default: return FaultAnswer(wsd::faults::InternalError(created.reply.why), id);
  }
  {
    std::lock_guard<std::mutex> hold(tickets_mutex_);
    tickets_.emplace_back(created.number, resolved);
    if (tickets_.size() > kMaxJobsKept) tickets_.pop_front();
  }
  const wsd::ImageInfo page{created.width, created.height, created.bytes_per_line};
  std::optional<wsd::ImageInfo> back;
  if (resolved.back) back = page;
  return Soap(wsd::CreateScanJobResponse(wsd::JobRef{created.number, created.key}, resolved, page, back,
                                         NewMessageId(), id));
}

HttpResponse WsdService::RetrieveImage(const HttpRequest& request, const wsd::Envelope& envelope) {
  const std::string& id = envelope.headers.message_id;
  wsd::JobRef ref;
  wsd::Fault fault;
  if (!wsd::ReadJobRef(envelope.body, true, &ref, &fault)) return FaultAnswer(fault, id);
  {
    const ScannerView view = jobs_->Status(request.client);
    const JobView* job = FindJob(view, ref.id);
    if (job == nullptr) return FaultAnswer(wsd::faults::JobIdNotFound(), id);
    // Another client's job is shown without its key: no token matches it.
    if (job->key.empty() || job->key != ref.token) return FaultAnswer(wsd::faults::InvalidJobToken(), id);
  }
  DeliveredPage page;
  for (int slice = 0; slice < kPageSlices; ++slice) {
    page = jobs_->WaitForNextPage(ref.token, kPageSlice);
    if (page.reply.outcome != JobOutcome::kNotReady) break;
  }
  if (page.reply.outcome != JobOutcome::kOk) {
    const ScannerView view = jobs_->Status(request.client);
    return FaultAnswer(PageFault(page.reply, FindJob(view, ref.id)), id);
  }
  wsd::ImageFraming framing;
  if (!wsd::RetrieveImageFraming(RandomUuid(), page.format, NewMessageId(), id, &framing)) {
    return FaultAnswer(wsd::faults::InternalError("the answer could not be framed"), id);
  }
  HttpResponse response;
  response.content_type = framing.content_type;
  response.stream = std::make_unique<FramedBody>(
      std::move(framing.head), std::make_unique<FencedStream>(std::move(page.body), cancel_fence_),
      std::move(framing.tail));
  return response;
}

HttpResponse WsdService::CancelJob(const HttpRequest& request, const wsd::Envelope& envelope) {
  const std::string& id = envelope.headers.message_id;
  wsd::JobRef ref;
  wsd::Fault fault;
  if (!wsd::ReadJobRef(envelope.body, false, &ref, &fault)) return FaultAnswer(fault, id);
  const ScannerView view = jobs_->Status(request.client);
  const JobView* job = FindJob(view, ref.id);
  // Only the client that created a job sees its key, and so may cancel it.
  if (job == nullptr || job->key.empty() || IsFinished(job->state)) {
    return FaultAnswer(wsd::faults::JobIdNotFound(), id);
  }
  cancel_fence_->Close();  // before the cancel ends the job's page
  if (!jobs_->Cancel(job->key)) {
    cancel_fence_->Open();
    return FaultAnswer(wsd::faults::JobIdNotFound(), id);
  }
  HttpResponse response = Soap(wsd::CancelJobResponse(NewMessageId(), id));
  response.on_sent = [fence = cancel_fence_] { fence->Open(); };
  return response;
}

HttpResponse WsdService::JobElements(const HttpRequest& request, const wsd::Envelope& envelope) {
  const std::string& id = envelope.headers.message_id;
  wsd::JobRef ref;
  wsd::Fault fault;
  std::vector<wsd::QName> names;
  if (!wsd::ReadJobRef(envelope.body, false, &ref, &fault) ||
      !wsd::ReadRequestedElements(envelope.body, &names, &fault)) {
    return FaultAnswer(fault, id);
  }
  const ScannerView view = jobs_->Status(request.client);
  const JobView* job = FindJob(view, ref.id);
  if (job == nullptr) return FaultAnswer(wsd::faults::JobIdNotFound(), id);
  return Soap(wsd::GetJobElementsResponse(WsdJobOf(*job, Now()), TicketOf(ref.id), names, NewMessageId(), id));
}

HttpResponse WsdService::JobList(const HttpRequest& request, const wsd::Envelope& envelope, bool active) {
  const ScannerView view = jobs_->Status(request.client);
  std::vector<wsd::JobStatus> jobs;
  const long long now = Now();
  for (const JobView& job : view.jobs) {
    if (IsFinished(job.state) != active) jobs.push_back(WsdJobOf(job, now));
  }
  const std::string& id = envelope.headers.message_id;
  return Soap(active ? wsd::GetActiveJobsResponse(jobs, NewMessageId(), id)
                     : wsd::GetJobHistoryResponse(jobs, NewMessageId(), id));
}

std::optional<wsd::ScanTicket> WsdService::TicketOf(std::uint32_t number) {
  std::lock_guard<std::mutex> hold(tickets_mutex_);
  for (const auto& [job, ticket] : tickets_) {
    if (job == number) return ticket;
  }
  return std::nullopt;
}

}  // namespace korval::server
