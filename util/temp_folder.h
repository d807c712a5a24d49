// SPDX-License-Identifier: MIT
// Where the simulated scanner and its front ends put temporary files and
// folders, as the library does for its segment files.
#ifndef KORVAL_UTIL_TEMP_FOLDER_H_
#define KORVAL_UTIL_TEMP_FOLDER_H_

#include <string>

namespace korval::util {

// $TMPDIR when it is set and not empty, else /tmp.
std::string TemporaryFolder();

}  // namespace korval::util

#endif  // KORVAL_UTIL_TEMP_FOLDER_H_
