// SPDX-License-Identifier: MIT
// The answer to GetScannerElements: every element the client names, each in
// a wscn:ElementData with Valid="true", or Valid="false" and empty for a
// name the scanner does not know. It knows wscn:ScannerDescription,
// wscn:ScannerConfiguration (the formats and each source's capabilities, in
// the places sane-airscan and Windows read them), wscn:ScannerStatus and
// wscn:DefaultScanTicket.
#ifndef KORVAL_WSD_SCANNER_ELEMENTS_H_
#define KORVAL_WSD_SCANNER_ELEMENTS_H_

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "wsd/qnames.h"
#include "wsd/scan_ticket.h"

namespace korval::wsd {

struct ScannerDescription {
  std::string name;
  std::string info;      // none when empty
  std::string location;  // none when empty
};

enum class ScannerState { kIdle, kProcessing, kStopped };
const char* ScannerStateName(ScannerState state);

struct ScannerStatus {
  std::string current_time;  // xs:dateTime, e.g. 2027-01-04T22:00:00Z
  ScannerState state = ScannerState::kIdle;
  // WS-Scan's ScannerStateReason values (MediaJam, CoverOpen,
  // MultipleFeedError, ...); empty: "None".
  std::vector<std::string> reasons;
};

struct ScannerElements {
  ScannerDescription description;
  ScannerCaps caps;
  ScannerStatus status;
};

std::string GetScannerElementsResponse(const ScannerElements& scanner, const std::vector<QName>& requested,
                                       const std::string& message_id, const std::string& relates_to);

// The ticket a client gets when it sets nothing: the first source, format,
// colour and resolution offered, the whole area, one image.
ScanTicket DefaultTicket(const ScannerCaps& caps);

// Appends wscn:DocumentParameters (or `name`) describing `ticket`, whose
// values are all set (CheckTicket's `resolved`).
void AppendDocumentParameters(pugi::xml_node parent, const ScanTicket& ticket,
                              const char* name = "wscn:DocumentParameters");

}  // namespace korval::wsd

#endif  // KORVAL_WSD_SCANNER_ELEMENTS_H_
