// SPDX-License-Identifier: MIT
#include "tools/korval/scan_exit.h"

namespace korval::tool {

namespace {

// Gives each device fault the exit status of a scan it stops; the lookup and the help text read
// one table, so a row added there reaches both.
struct FaultExit {
  sim::FaultKind kind;
  int status;
};
constexpr FaultExit kFaultExits[] = {
    {sim::FaultKind::kJam, 3},        {sim::FaultKind::kDoubleFeed, 4}, {sim::FaultKind::kCoverOpen, 5},
    {sim::FaultKind::kBusy, 6},       {sim::FaultKind::kDeviceGone, 7}, {sim::FaultKind::kCancelPressed, kExitCancelled},
};

}  // namespace

int ExitStatusOf(sim::FaultKind kind) {
  for (const FaultExit& entry : kFaultExits) {
    if (entry.kind == kind) return entry.status;
  }
  return kExitFailure;
}

std::string ExitStatusHelp() {
  std::string help;
  for (const FaultExit& entry : kFaultExits) {
    // ScanUsage states status 130 in its own words, so listing it here would repeat it.
    if (entry.status == kExitCancelled) continue;
    help += "  " + std::to_string(entry.status) + "  " + sim::FaultWords(entry.kind) + "\n";
  }
  return help;
}

}  // namespace korval::tool
