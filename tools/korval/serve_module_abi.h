// SPDX-License-Identifier: MIT
// The entry point of the serve module (korval-serve.so): `korval serve`
// with its arguments, linked with the eSCL server, DNS-SD and SANE, which
// the tool's other commands never load.
#ifndef KORVAL_TOOLS_KORVAL_SERVE_MODULE_ABI_H_
#define KORVAL_TOOLS_KORVAL_SERVE_MODULE_ABI_H_

#define KORVAL_SERVE_MODULE_FILE "korval-serve.so"
#define KORVAL_SERVE_MODULE_ENTRY "korval_serve_main"

extern "C" {
using KorvalServeMain = int (*)(int argc, char** argv);
}

#endif  // KORVAL_TOOLS_KORVAL_SERVE_MODULE_ABI_H_
