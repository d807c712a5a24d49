// SPDX-License-Identifier: MIT
#include "sim/temp_folder.h"

#include <cstdlib>

namespace korval::sim {

// Reads TMPDIR afresh on each call and does not check that the folder exists.
std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace korval::sim
