// SPDX-License-Identifier: MIT
// A KORVAL_* variable that nothing of korval reads is a mistyped name (a
// fault schedule under KORVAL_FAULTS would be ignored without a word): the
// backend names each such variable on stderr, once per process, with the
// name it most likely meant.
#ifndef KORVAL_SANE_ENVIRONMENT_CHECK_H_
#define KORVAL_SANE_ENVIRONMENT_CHECK_H_

#include <string>
#include <vector>

namespace korval::sane {

// The warnings for `environment` ("NAME=VALUE" entries, as environ holds
// them): one line for each KORVAL_ name korval does not read.
std::vector<std::string> UnknownVariableWarnings(const char* const* environment);

// Prints the warnings for the process's environment the first time it is
// called; later calls print nothing.
void WarnUnknownVariablesOnce();

}  // namespace korval::sane

#endif  // KORVAL_SANE_ENVIRONMENT_CHECK_H_
