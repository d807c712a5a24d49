// SPDX-License-Identifier: MIT
// The one loader of KORVAL's own modules (korval-documents.so and the
// tool's modules): the parts that need large trees of libraries (libvips
// with poppler, the eSCL server, SANE) are loaded only by the command or
// the backend call that uses them, then stay loaded for the process.
//
// A module is looked for only in folders fixed when KORVAL was built,
// taken relative to the binary the calling code lies in (never from the
// environment or argv[0]):
//   1. for a library (the SANE backend, a module), its own folder: where
//      the modules lie in the build tree, and for a module when installed;
//      for a program, the build tree's module folder when the program runs
//      from its own build folder, else the module folder relative to the
//      installed bindir, so that a moved prefix still finds its modules;
//   2. the installed module folder of the prefix KORVAL was built for.
#ifndef KORVAL_UTIL_MODULE_LOADER_H_
#define KORVAL_UTIL_MODULE_LOADER_H_

#include <string>

namespace korval::util {

// What a module does for its caller, to name it in messages.
struct ModuleSpec {
  const char* file;     // "korval-documents.so"
  const char* entry;    // the name of its one entry point
  const char* task;     // "scan documents", as in "cannot scan documents: ..."
  const char* package;  // the package that installs it
};

// The address of the module's entry point, or null with `*error` set to a
// message naming the module and what to install.
void* LoadModuleEntry(const ModuleSpec& module, std::string* error);

// "cannot TASK: WHY": the one form of every module's failure message.
std::string ModuleMessage(const ModuleSpec& module, const std::string& why);

}  // namespace korval::util

#endif  // KORVAL_UTIL_MODULE_LOADER_H_
