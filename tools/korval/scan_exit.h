// SPDX-License-Identifier: MIT
// The exit statuses of `korval scan` for the device's conditions, one per
// class, so scripts can tell a jam from an open cover without reading the
// message. The help text is written from the same table.
#ifndef KORVAL_TOOLS_KORVAL_SCAN_EXIT_H_
#define KORVAL_TOOLS_KORVAL_SCAN_EXIT_H_

#include <string>

#include "sim/fault_schedule.h"

namespace korval::tool {

constexpr int kExitFailure = 1;
constexpr int kExitCancelled = 130;

// The status a scan stopped by `kind` exits with (cancel on the device:
// kExitCancelled).
int ExitStatusOf(sim::FaultKind kind);
// "3 paper jam in the document feeder, 4 ..." for --help and the man page.
std::string ExitStatusHelp();

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SCAN_EXIT_H_
