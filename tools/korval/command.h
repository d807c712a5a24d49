// SPDX-License-Identifier: MIT
// The subcommands of the korval tool. Each lives in its own file and is
// listed once in main.cc (see Subcommand in command_line.h).
#ifndef KORVAL_TOOLS_KORVAL_COMMAND_H_
#define KORVAL_TOOLS_KORVAL_COMMAND_H_

#include <string>

#include <korval/types.h>

#include "util/result_text.h"

namespace korval::tool {

// "NAME (0x7CA63): meaning" for a result code, for messages.
using util::DescribeResult;

int RunCodes(int argc, char** argv);
int RunScan(int argc, char** argv);
int RunIpm(int argc, char** argv);
#ifdef KORVAL_HAVE_SERVE
// The command, in the serve module; RunServeModule loads that and runs it.
int RunServe(int argc, char** argv);
int RunServeModule(int argc, char** argv);
#endif

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_COMMAND_H_
