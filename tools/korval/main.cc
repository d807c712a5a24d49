// SPDX-License-Identifier: MIT
// korval: the command-line tool of the KORVAL library.
#include "tools/korval/command.h"
#include "tools/korval/command_line.h"

int main(int argc, char** argv) {
  const std::vector<korval::tool::Subcommand> commands = {
      {"codes", "", "list the result codes, or explain one", korval::tool::RunCodes},
      {"ipm", "", "author and check device specification (IPM) files", korval::tool::RunIpm},
      {"scan", "", "run a simulated scanner session end to end", korval::tool::RunScan},
#ifdef KORVAL_HAVE_SERVE
      {"serve", "", "offer the simulated scanner on the network (eSCL)", korval::tool::RunServeModule},
#endif
  };
  int status = korval::tool::DispatchSubcommand(
      "korval", "usage: korval COMMAND [ARGS...]\n", commands,
      "\nRun 'korval COMMAND --help' for a command's options; 'man korval' has them all.\n", argc, argv);
  return korval::tool::FinishStandardOutput("korval", status);
}
