// SPDX-License-Identifier: MIT
// Fuzzes the WS-Scan request readers on arbitrary bytes: the SOAP envelope
// with its addressing headers, then whatever the envelope asks for (a scan
// ticket and its check, requested element names, a job reference, a
// WS-Discovery Probe or Resolve), and the answer built from what was read.
// A refusal is a fault with a bounded plain-ASCII reason and the status
// 400 or 500, which itself makes a well-formed fault envelope; whatever is
// accepted stays within the limits the server relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "fuzz/fuzz_check.h"
#include "wsd/discovery.h"
#include "wsd/jobs.h"
#include "wsd/limits.h"
#include "wsd/operations.h"
#include "wsd/scan_ticket.h"
#include "wsd/scanner_elements.h"
#include "wsd/soap.h"

namespace {

using namespace korval::wsd;

void CheckFault(const Fault& fault) {
  KORVAL_FUZZ_CHECK(!fault.reason.empty() && fault.reason.size() < 256);
  for (char c : fault.reason) KORVAL_FUZZ_CHECK(c >= 0x20 && c < 0x7F);
  KORVAL_FUZZ_CHECK(HttpStatus(fault) == 400 || HttpStatus(fault) == 500);
  const std::string answer = FaultEnvelope(fault, "urn:uuid:answer", "urn:uuid:request");
  Envelope read;
  Fault again;
  KORVAL_FUZZ_CHECK(ReadEnvelope(answer, &read, &again));
}

// An answer the server would send: one the reader itself accepts.
void CheckAnswer(const std::string& answer) {
  Envelope read;
  Fault fault;
  KORVAL_FUZZ_CHECK(ReadEnvelope(answer, &read, &fault, 1 << 20));
}

ScannerCaps Caps() {
  ScannerCaps caps;
  caps.formats = {"png", "jfif"};
  caps.platen = {50, 50, 8500, 11690, 600, {75, 300}, {75, 300}, {ColorMode::kGrayscale8, ColorMode::kRgb24}};
  caps.has_adf = true;
  caps.adf_front = caps.platen;
  caps.adf_duplex = true;
  caps.adf_back = caps.platen;
  return caps;
}

void CheckSide(const MediaSide& side) {
  for (const auto& dpi : {side.x_resolution, side.y_resolution}) {
    KORVAL_FUZZ_CHECK(!dpi || (*dpi >= 1 && *dpi <= kMaxResolution));
  }
  if (side.region) {
    const Region& r = *side.region;
    KORVAL_FUZZ_CHECK(r.width >= 1 && r.height >= 1);
    KORVAL_FUZZ_CHECK(r.x_offset + r.width <= kMaxRegionUnits && r.y_offset + r.height <= kMaxRegionUnits);
  }
}

void Operate(const Envelope& envelope, Operation operation) {
  Fault fault;
  switch (operation) {
    case Operation::kCreateScanJob:
    case Operation::kValidateScanTicket: {
      ScanTicket ticket;
      if (!ReadScanTicket(envelope.body, &ticket, &fault)) return CheckFault(fault);
      KORVAL_FUZZ_CHECK(ticket.images_to_transfer <= kMaxImagesToTransfer);
      KORVAL_FUZZ_CHECK(ticket.format.size() <= kMaxTokenBytes);
      CheckSide(ticket.front);
      if (ticket.back) CheckSide(*ticket.back);
      ScanTicket resolved;
      if (auto refused = CheckTicket(ticket, Caps(), &resolved)) return CheckFault(*refused);
      CheckAnswer(CreateScanJobResponse({1, "token"}, resolved, {1, 1, 1}, std::nullopt, "urn:uuid:a",
                                        envelope.headers.message_id));
      return;
    }
    case Operation::kGetScannerElements:
    case Operation::kGetJobElements: {
      std::vector<QName> names;
      if (!ReadRequestedElements(envelope.body, &names, &fault)) return CheckFault(fault);
      KORVAL_FUZZ_CHECK(!names.empty() && names.size() <= kMaxRequestedElements);
      ScannerElements scanner;
      scanner.description.name = "scanner";
      scanner.caps = Caps();
      scanner.status.current_time = "2027-01-01T00:00:00Z";
      CheckAnswer(GetScannerElementsResponse(scanner, names, "urn:uuid:a", envelope.headers.message_id));
      return;
    }
    case Operation::kRetrieveImage:
    case Operation::kCancelJob: {
      JobRef job;
      if (!ReadJobRef(envelope.body, operation == Operation::kRetrieveImage, &job, &fault)) return CheckFault(fault);
      KORVAL_FUZZ_CHECK(job.id >= 1 && job.token.size() <= kMaxTokenBytes);
      return;
    }
    default: return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Envelope envelope;
  envelope.headers.action = "before";
  Fault fault;
  if (!ReadEnvelope(text, &envelope, &fault)) {
    CheckFault(fault);
    KORVAL_FUZZ_CHECK(envelope.headers.action == "before" && !envelope.dom);
    return 0;
  }
  KORVAL_FUZZ_CHECK(!envelope.headers.action.empty() && envelope.headers.action.size() <= kMaxHeaderValueBytes);
  KORVAL_FUZZ_CHECK(!envelope.headers.message_id.empty() && envelope.headers.message_id.size() <= kMaxHeaderValueBytes);
  Probe probe;
  if (ReadProbe(envelope, &probe, &fault)) {
    KORVAL_FUZZ_CHECK(probe.types.size() <= kMaxRequestedElements);
    (void)ScannerMatches(probe);
    return 0;
  }
  std::string address;
  if (ReadResolve(envelope, &address, &fault)) {
    KORVAL_FUZZ_CHECK(!address.empty() && address.size() <= kMaxHeaderValueBytes);
    return 0;
  }
  auto operation = OperationOf(envelope, &fault);
  if (!operation) {
    CheckFault(fault);
    return 0;
  }
  Operate(envelope, *operation);
  return 0;
}
