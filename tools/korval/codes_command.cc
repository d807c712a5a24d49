// `korval codes [CODE]`: the result code table, or one code explained.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <korval/result_codes.h>

#include "tools/korval/command.h"

namespace korval::tool {

int RunCodes(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: korval codes [CODE]\n\nLists every result code with its name and meaning, or explains CODE\n(decimal or 0x hexadecimal).\n");
    return 0;
  }
  if (argc > 1) {
    char* end = nullptr;
    unsigned long value = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0') {
      std::fprintf(stderr, "korval codes: not a number: %s\n", argv[1]);
      return 2;
    }
    std::printf("%s\n", DescribeResult(static_cast<KULONG>(value)).c_str());
    return FindResultCode(static_cast<KULONG>(value)) != nullptr || value == 0 ? 0 : 1;
  }
  for (const ResultCodeInfo& info : kResultCodes) std::printf("0x%05X  %-32s %s\n", info.value, info.name, info.meaning);
  return 0;
}

}  // namespace korval::tool
