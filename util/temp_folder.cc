// SPDX-License-Identifier: MIT
#include "util/temp_folder.h"

#include <cstdlib>

namespace korval::util {

// Reads TMPDIR on each call and returns it unaltered, trailing slash included.
std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace korval::util
