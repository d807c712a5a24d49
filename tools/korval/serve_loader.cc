// SPDX-License-Identifier: MIT
// korval serve from the tool: the command runs in the serve module, loaded
// only for it.
#include <cstdio>
#include <string>

#include "tools/korval/command.h"
#include "tools/korval/serve_module_abi.h"
#include "util/module_loader.h"

namespace korval::tool {

int RunServeModule(int argc, char** argv) {
  const util::ModuleSpec module = {KORVAL_SERVE_MODULE_FILE, KORVAL_SERVE_MODULE_ENTRY,
                                   "offer the scanner on the network", KORVAL_SERVE_MODULE_PACKAGE};
  std::string error;
  auto run = reinterpret_cast<KorvalServeMain>(util::LoadModuleEntry(module, &error));
  if (run == nullptr) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return 1;
  }
  return run(argc, argv);
}

}  // namespace korval::tool
