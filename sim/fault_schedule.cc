// SPDX-License-Identifier: MIT
#include "sim/fault_schedule.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <korval/result_codes.h>

namespace korval::sim {

namespace {

struct KindName {
  FaultKind kind;
  const char* name;
  KULONG code;  // stored when the fault stops a scan; 0: it cancels instead
  const char* words;
};

constexpr KindName kKinds[] = {
    {FaultKind::kJam, "jam", IDB_ERR_PAPER_JAM, "paper jam in the document feeder"},
    {FaultKind::kDoubleFeed, "double-feed", IDB_ERR_DOUBLE_FEED, "double feed: the feeder picked two sheets at once"},
    {FaultKind::kCoverOpen, "cover-open", IDB_ERR_COVER_OPEN, "the scanner's cover is open"},
    {FaultKind::kBusy, "busy", IDB_ERR_DEVICE_BUSY, "the scanner is busy with another job"},
    {FaultKind::kDeviceGone, "device-gone", IDB_ERR_DEVICE_GONE, "the scanner is gone (unplugged or switched off)"},
    {FaultKind::kCancelPressed, "cancel", 0, "cancel was pressed on the scanner"},
};

const KindName* EntryOf(FaultKind kind) {
  for (const KindName& entry : kKinds) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

// Longest busy time taken: a day, far beyond any test, far below overflow.
constexpr std::uint64_t kMaxBusyMs = 24ull * 60 * 60 * 1000;

// A decimal number of digits only (no sign, no spaces), within 32 bits.
bool ParseCount(const std::string& text, std::uint32_t* value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (parsed > UINT32_MAX) return false;
  *value = static_cast<std::uint32_t>(parsed);
  return true;
}

// "5s", "1500ms", "2m", "3h", "1d"; a bare number is seconds.
bool ParseDuration(const std::string& text, std::uint32_t* ms) {
  std::size_t digits = text.find_first_not_of("0123456789");
  std::string number = text.substr(0, digits);
  std::string unit = digits == std::string::npos ? "s" : text.substr(digits);
  std::uint32_t value = 0;
  if (!ParseCount(number, &value)) return false;
  std::uint64_t scale = 0;
  if (unit == "ms") scale = 1;
  else if (unit == "s") scale = 1000;
  else if (unit == "m") scale = 60 * 1000;
  else if (unit == "h") scale = 60 * 60 * 1000;
  else if (unit == "d") scale = 24 * 60 * 60 * 1000;
  else return false;
  std::uint64_t total = static_cast<std::uint64_t>(value) * scale;
  if (total == 0 || total > kMaxBusyMs) return false;
  *ms = static_cast<std::uint32_t>(total);
  return true;
}

bool KindOf(const std::string& name, FaultKind* kind) {
  for (const KindName& entry : kKinds) {
    if (name == entry.name) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* FaultName(FaultKind kind) {
  const KindName* entry = EntryOf(kind);
  return entry != nullptr ? entry->name : "?";
}

const char* FaultWords(FaultKind kind) {
  const KindName* entry = EntryOf(kind);
  return entry != nullptr ? entry->words : "?";
}

KULONG FaultCode(FaultKind kind) {
  const KindName* entry = EntryOf(kind);
  return entry != nullptr ? entry->code : 0;
}

std::optional<FaultKind> FaultOfCode(KULONG code) {
  for (const KindName& entry : kKinds) {
    if (code != 0 && entry.code == code) return entry.kind;
  }
  return std::nullopt;
}

std::string FaultNames() {
  std::string names;
  for (const KindName& entry : kKinds) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

bool ParseFault(const std::string& text, Fault* fault, std::string* error) {
  Fault parsed;
  std::size_t at = text.find_first_of("@:");
  std::string name = text.substr(0, at);
  if (!KindOf(name, &parsed.kind)) {
    *error = "unknown fault \"" + name + "\" (faults: " + FaultNames() + ")";
    return false;
  }
  if (parsed.kind == FaultKind::kBusy) {
    if (at == std::string::npos || text[at] != ':' || !ParseDuration(text.substr(at + 1), &parsed.busy_ms)) {
      *error = "busy takes a duration, as in busy:5s, busy:1500ms, busy:2m, busy:3h or busy:1d (at most a day)";
      return false;
    }
    *fault = parsed;
    return true;
  }
  const std::string usage = std::string(FaultName(parsed.kind)) + " takes a page from 1 and, after a colon, lines: " +
                            FaultName(parsed.kind) + "@3 or " + FaultName(parsed.kind) + "@2:500";
  if (at == std::string::npos || text[at] != '@') {
    *error = usage;
    return false;
  }
  std::string rest = text.substr(at + 1);
  std::size_t colon = rest.find(':');
  if (!ParseCount(rest.substr(0, colon), &parsed.page) || parsed.page == 0 ||
      (colon != std::string::npos && (!ParseCount(rest.substr(colon + 1), &parsed.after_lines)))) {
    *error = usage;
    return false;
  }
  *fault = parsed;
  return true;
}

bool ParseFaultList(const std::string& text, std::vector<Fault>* faults, std::string* error) {
  std::vector<Fault> parsed;
  FaultSchedule check;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    Fault fault;
    if (!ParseFault(text.substr(start, comma - start), &fault, error) || !check.Add(fault, error)) return false;
    parsed.push_back(fault);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *faults = std::move(parsed);
  return true;
}

std::vector<std::string> FaultForms() {
  std::vector<std::string> forms;
  for (const KindName& entry : kKinds) {
    forms.push_back(std::string(entry.name) + (entry.kind == FaultKind::kBusy ? ":D" : "@P"));
  }
  return forms;
}

std::string FaultText(const Fault& fault) {
  std::string text = FaultName(fault.kind);
  if (fault.kind == FaultKind::kBusy) return text + ":" + std::to_string(fault.busy_ms) + "ms";
  text += "@" + std::to_string(fault.page);
  if (fault.after_lines != 0) text += ":" + std::to_string(fault.after_lines);
  return text;
}

bool FaultSchedule::Add(const Fault& fault, std::string* error) {
  if (fault.kind != FaultKind::kBusy) {
    for (const Entry& entry : faults_) {
      if (entry.fault.kind != FaultKind::kBusy && entry.fault.page == fault.page) {
        *error = "page " + std::to_string(fault.page) + " already has a fault (" + FaultText(entry.fault) + ")";
        return false;
      }
    }
  }
  faults_.push_back(Entry{fault, false});
  return true;
}

std::optional<Fault> FaultSchedule::Take(std::uint32_t page, std::uint32_t lines, std::uint32_t page_lines) {
  for (Entry& entry : faults_) {
    const Fault& fault = entry.fault;
    if (entry.fired || fault.kind == FaultKind::kBusy || fault.page != page) continue;
    // Past the last line it fires once the page is scanned.
    std::uint32_t due = std::min(fault.after_lines, page_lines);
    if (lines < due || (due == 0 && lines != 0)) continue;
    entry.fired = true;
    return fault;
  }
  return std::nullopt;
}

std::uint32_t FaultSchedule::LastPage() const {
  std::uint32_t last = 0;
  for (const Entry& entry : faults_) last = std::max(last, entry.fault.page);
  return last;
}

}  // namespace korval::sim
