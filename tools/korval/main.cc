// SPDX-License-Identifier: MIT
// korval: the command-line tool of the KORVAL library.
#include <cstdio>
#include <cstring>

#include "tools/korval/command.h"
#include "tools/korval/command_line.h"

namespace {

using korval::tool::Command;

const Command kCommands[] = {
    {"codes", "list the result codes, or explain one", korval::tool::RunCodes},
    {"ipm", "author and check device specification (IPM) files", korval::tool::RunIpm},
    {"scan", "run a simulated scanner session end to end", korval::tool::RunScan},
#ifdef KORVAL_HAVE_SERVE
    {"serve", "offer the simulated scanner on the network (eSCL)", korval::tool::RunServe},
#endif
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: korval COMMAND [ARGS...]\n\nCommands:\n");
  for (const Command& command : kCommands) std::fprintf(out, "  %-8s %s\n", command.name, command.summary);
  std::fprintf(out,
               "\nOptions:\n  -h, --help     show this help and exit\n  -V, --version  show the version and exit\n"
               "\nRun 'korval COMMAND --help' for a command's options; 'man korval' has them all.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "korval: no command given (see 'korval --help')\n");
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0) {
    korval::tool::PrintVersion();
    return 0;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "korval: unknown command '%s' (see 'korval --help')\n", argv[1]);
  return 2;
}
