// SPDX-License-Identifier: MIT
// korval serve as a loadable module (see serve_module_abi.h).
#include "tools/korval/command.h"
#include "tools/korval/serve_module_abi.h"

extern "C" __attribute__((visibility("default"))) int korval_serve_main(int argc, char** argv) {
  return korval::tool::RunServe(argc, argv);
}
