// SPDX-License-Identifier: MIT
// Where the simulated scanner and its front ends put temporary files and
// folders, as the library does for its segment files.
#ifndef KORVAL_SIM_TEMP_FOLDER_H_
#define KORVAL_SIM_TEMP_FOLDER_H_

#include <string>

namespace korval::sim {

// $TMPDIR when it is set and not empty, else /tmp.
std::string TemporaryFolder();

}  // namespace korval::sim

#endif  // KORVAL_SIM_TEMP_FOLDER_H_
