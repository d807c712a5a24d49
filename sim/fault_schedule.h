// SPDX-License-Identifier: MIT
// Faults the simulated scanner can be told to have, as real scanners have
// them: a paper jam, a double feed, an open cover, a busy device, a device
// that is gone, and cancel pressed on the device. Each is scheduled at a
// page (before it, or after some of its lines), except busy, which makes
// the device refuse new jobs for a while.
//
// Written as front ends take them, on the command line and in
// configuration files:
//   jam@3            before page 3
//   cover-open@2:500 on page 2, after its first 500 lines
//   busy:5s          refuse new jobs for 5 seconds (also 1500ms, 2m)
#ifndef KORVAL_SIM_FAULT_SCHEDULE_H_
#define KORVAL_SIM_FAULT_SCHEDULE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <korval/types.h>

namespace korval::sim {

enum class FaultKind { kJam, kDoubleFeed, kCoverOpen, kBusy, kDeviceGone, kCancelPressed };

struct Fault {
  FaultKind kind = FaultKind::kJam;
  std::uint32_t page = 0;         // from 1; 0 for busy
  std::uint32_t after_lines = 0;  // lines of the page scanned first; 0: before the page
  std::uint32_t busy_ms = 0;      // busy only
};

// "jam", "double-feed", "cover-open", "busy", "device-gone", "cancel".
const char* FaultName(FaultKind kind);
// The names above, comma separated, for messages and help.
std::string FaultNames();
// How each fault is written in a list, in the order above: "jam@P",
// "double-feed@P", "cover-open@P", "busy:D", ... (P a page, D a duration),
// for help texts and completion.
std::vector<std::string> FaultForms();
// The condition in words, for messages ("paper jam in the document feeder").
const char* FaultWords(FaultKind kind);
// The result code the library's error gate holds when `kind` stops a scan
// (IDB_ERR_PAPER_JAM ...); 0 for cancel, which raises the cancel flag.
KULONG FaultCode(FaultKind kind);
// The fault whose code `code` is, if any.
std::optional<FaultKind> FaultOfCode(KULONG code);

// Parses one fault as written above. False with a message naming what is
// wrong (an unknown kind, a missing or zero page, a malformed number or
// duration) otherwise.
bool ParseFault(const std::string& text, Fault* fault, std::string* error);
// Parses a comma-separated list of faults ("jam@3,busy:5s"), as options
// and configuration files give them. False with the first fault's message.
bool ParseFaultList(const std::string& text, std::vector<Fault>* faults, std::string* error);
// The written form of `fault` (ParseFault of it gives it back).
std::string FaultText(const Fault& fault);

// The faults of one run. A page fault fires once; after it has fired the
// scanner works again (the user cleared the jam, closed the cover). A busy
// fault names no page: it is kept only so that a list is checked whole, and
// its spell starts when the device is given it (DeviceConditions::AddFault).
class FaultSchedule {
 public:
  // Adds a fault; false with a message when another fault is already
  // scheduled for the same page (one fault stops a page).
  bool Add(const Fault& fault, std::string* error);
  bool empty() const { return faults_.empty(); }

  // The fault that fires on `page` once `lines` of its lines are scanned
  // (0: before the page), and marks it fired. Call with the lines done so
  // far after each batch: a fault scheduled inside a batch fires at the
  // batch's end, and one scheduled past the page's last line fires after
  // the last line.
  std::optional<Fault> Take(std::uint32_t page, std::uint32_t lines, std::uint32_t page_lines);
  // The highest page a fault is scheduled for (0: none), so that a front
  // end can refuse a schedule naming a page its job never reaches.
  std::uint32_t LastPage() const;

 private:
  struct Entry {
    Fault fault;
    bool fired = false;
  };
  std::vector<Entry> faults_;
};

}  // namespace korval::sim

#endif  // KORVAL_SIM_FAULT_SCHEDULE_H_
