// `korval ipm`: authoring and checking device specification (IPM) files.
#include <cstdio>
#include <cstring>

#include "tools/korval/command.h"
#include "tools/korval/ipm_command.h"

namespace korval::tool {

namespace {

struct IpmSubcommand {
  const char* name;
  const char* arguments;
  const char* summary;
  int (*run)(int argc, char** argv);
};

const IpmSubcommand kIpmSubcommands[] = {
    {"decode", "IN OUT", "turn a stored IPM file into INI text you can edit", ipm::RunDecode},
    {"encode", "IN OUT", "turn INI text into a stored IPM file", ipm::RunEncode},
    {"check", "FILE", "load FILE as a driver does and report every key", ipm::RunCheck},
    {"dump", "FILE", "load FILE and print the parameter slots it fills", ipm::RunDump},
};

void PrintIpmUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: korval ipm COMMAND ARGS...\n\n"
               "Author and check device specification (IPM) files. An IPM file is an INI\n"
               "text stored with every byte complemented; the library reads 60 keys from\n"
               "it into fixed parameter slots.\n\nCommands:\n");
  for (const IpmSubcommand& command : kIpmSubcommands) {
    std::fprintf(out, "  %-6s %-7s %s\n", command.name, command.arguments, command.summary);
  }
  std::fprintf(out,
               "\nA typical round: decode a device file, edit the text, encode it, check it.\n"
               "Run 'korval ipm COMMAND --help' for details.\n");
}

}  // namespace

namespace ipm {

bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace ipm

int RunIpm(int argc, char** argv) {
  if (argc < 2) {
    PrintIpmUsage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
    PrintIpmUsage(stdout);
    return 0;
  }
  for (const IpmSubcommand& command : kIpmSubcommands) {
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "korval ipm: unknown command '%s'\n", argv[1]);
  PrintIpmUsage(stderr);
  return 2;
}

}  // namespace korval::tool
