// SPDX-License-Identifier: MIT
#include "server/control_endpoint.h"

#include <cstdlib>

#include <korval/result_codes.h>

#include "sim/fault_schedule.h"

namespace korval::server {

namespace {

using escl::Outcome;

constexpr unsigned long kMaxSheets = 10000;

// The faults a command fires on the running scan, and the answer when the
// scan has passed its last batch (its pages are out, still being delivered
// perhaps, and nothing would fire).
struct NowCommand {
  const char* name;
  sim::FaultKind kind;
  const char* too_late;
};
constexpr NowCommand kNowCommands[] = {
    {"jam", sim::FaultKind::kJam, "no page left to jam"},
    {"double-feed", sim::FaultKind::kDoubleFeed, "no sheet left to feed twice"},
    {"device-gone", sim::FaultKind::kDeviceGone, "no page left to stop: the scanner has scanned the job"},
    {"cancel", sim::FaultKind::kCancelPressed, "no page left to cancel: the scanner has scanned the job"}};

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Condition(sim::Session* session) {
  sim::DeviceConditions& conditions = session->conditions();
  const std::optional<std::uint32_t> sheets = conditions.FeederSheets();
  std::string text = std::string("cover ") + (conditions.CoverOpen() ? "open" : "closed") + "\n";
  text += std::string("busy ") + (conditions.Refusal() == IDB_ERR_DEVICE_BUSY ? "yes" : "no") + "\n";
  text += "feeder " + (sheets ? std::to_string(*sheets) + " sheets" : std::string("as many as a job asks for")) + "\n";
  text += std::string("scanning ") + (session->Scanning() ? "yes" : "no");
  return text;
}

ControlAnswer Command(const std::string& command, sim::Session* session) {
  sim::DeviceConditions& conditions = session->conditions();
  const std::size_t space = command.find(' ');
  const std::string verb = command.substr(0, space);
  const std::string argument = space == std::string::npos ? std::string() : Trimmed(command.substr(space + 1));
  if ((verb == "cover-open" || verb == "cover-close") && argument.empty()) {
    conditions.SetCoverOpen(verb == "cover-open");
    return {Outcome::kOk, "ok"};
  }
  for (const NowCommand& now : kNowCommands) {
    if (verb != now.name || !argument.empty()) continue;
    if (!session->Scanning()) return {Outcome::kNotOffered, "no scan is running"};
    if (!conditions.FaultNow(now.kind)) return {Outcome::kNotOffered, now.too_late};
    return {Outcome::kOk, "ok"};
  }
  if (verb == "busy" && !argument.empty()) {
    sim::Fault fault;
    std::string error;
    if (!sim::ParseFault("busy:" + argument, &fault, &error)) return {Outcome::kMalformed, error};
    conditions.BusyFor(fault.busy_ms);
    return {Outcome::kOk, "ok"};
  }
  if (verb == "refill" && !argument.empty()) {
    if (argument.find_first_not_of("0123456789") != std::string::npos || argument.size() > 5 ||
        std::strtoul(argument.c_str(), nullptr, 10) > kMaxSheets) {
      return {Outcome::kMalformed, "refill takes a count of sheets from 0 to 10000"};
    }
    if (session->Scanning()) return {Outcome::kNotOffered, "the feeder is refilled only while the scanner is idle"};
    conditions.LoadFeeder(static_cast<std::uint32_t>(std::strtoul(argument.c_str(), nullptr, 10)));
    return {Outcome::kOk, "ok"};
  }
  return {Outcome::kMalformed,
          "commands: cover-open, cover-close, jam, double-feed, device-gone, cancel, busy DURATION, refill N"};
}

}  // namespace

bool IsControlPath(std::string_view path) {
  constexpr std::string_view kScenario = "/korval/scanners/";
  return path == kControlPath || (path.substr(0, kScenario.size()) == kScenario &&
                                  path.find('/', kScenario.size()) != std::string_view::npos);
}

ControlAnswer HandleControl(const std::string& method, const std::string& body, bool body_too_large,
                            sim::Session* session) {
  if (method == "GET") return {Outcome::kOk, Condition(session)};
  if (method != "POST") return {Outcome::kWrongMethod, "GET or POST"};
  if (body_too_large || body.size() > kMaxControlBytes) {
    return {Outcome::kTooLarge, "a command is at most " + std::to_string(kMaxControlBytes) + " bytes"};
  }
  return Command(Trimmed(body), session);
}

}  // namespace korval::server
