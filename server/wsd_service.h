// SPDX-License-Identifier: MIT
// WS-Scan (WSD) over a served scanner's jobs: each SOAP request POSTed to
// /wsd is read into a call of the job owner (ScanJobs) and its answer
// written back as a SOAP envelope, a fault, or the page in RetrieveImage's
// multipart answer. One address serves every operation of the scan service
// and the device's WS-Transfer Get (told apart by their action): it is the
// device's transport address in WS-Discovery and the scan service's
// address in the metadata. Nothing about a job's life is decided here.
//
// A job's JobId is the owner's job number, its JobToken the job's key:
// RetrieveImage needs both, as eSCL's page address needs the key.
#ifndef KORVAL_SERVER_WSD_SERVICE_H_
#define KORVAL_SERVER_WSD_SERVICE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "server/cancel_fence.h"
#include "server/http_exchange.h"
#include "server/scan_jobs.h"
#include "server/serve_scanner.h"
#include "wsd/operations.h"
#include "wsd/scan_ticket.h"
#include "wsd/soap.h"

namespace korval::server {

// Where the WSD service is reached on the scanner's listener.
constexpr const char* kWsdPath = wsd::kServicePath;

// The device's endpoint address in WS-Discovery and the metadata:
// "urn:uuid:" and the scanner's UUID.
std::string WsdDeviceAddress(const std::string& uuid);

class WsdService : public RequestHandler {
 public:
  // `name` is the scanner's friendly name; its UUID and serial number are
  // the capabilities' (ServeScanner::SetIdentity).
  WsdService(ServeScanner* scanner, ScanJobs* jobs, std::string name);

  HttpResponse Handle(const HttpRequest& request) override;

 private:
  HttpResponse Metadata(const HttpRequest& request, const wsd::Envelope& envelope);
  HttpResponse ScannerElements(const HttpRequest& request, const wsd::Envelope& envelope);
  HttpResponse ValidateTicket(const wsd::Envelope& envelope);
  HttpResponse CreateJob(const HttpRequest& request, const wsd::Envelope& envelope);
  HttpResponse RetrieveImage(const HttpRequest& request, const wsd::Envelope& envelope);
  HttpResponse CancelJob(const HttpRequest& request, const wsd::Envelope& envelope);
  HttpResponse JobElements(const HttpRequest& request, const wsd::Envelope& envelope);
  HttpResponse JobList(const HttpRequest& request, const wsd::Envelope& envelope, bool active);

  // Whether wsa:To names this service: its address as any client reached
  // it (http[s]://HOST:PORT/wsd) or the device's endpoint address.
  bool AddressedToUs(const std::string& to, const HttpRequest& request) const;
  // The resolved ticket of job `number`, if still kept.
  std::optional<wsd::ScanTicket> TicketOf(std::uint32_t number);

  ServeScanner* scanner_;
  ScanJobs* jobs_;
  const std::string name_;
  // Closed while a CancelJob is answered: the end of a page on its way
  // waits for that answer (see cancel_fence.h).
  const std::shared_ptr<CancelFence> cancel_fence_ = std::make_shared<CancelFence>();
  // The resolved tickets of the latest jobs, for GetJobElements.
  std::mutex tickets_mutex_;
  std::deque<std::pair<std::uint32_t, wsd::ScanTicket>> tickets_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_WSD_SERVICE_H_
