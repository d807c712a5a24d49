// SPDX-License-Identifier: MIT
// A benchmark's own scratch folder under TMPDIR (or /tmp).
#ifndef KORVAL_BENCH_TEMP_FOLDER_H_
#define KORVAL_BENCH_TEMP_FOLDER_H_

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace korval::bench {

// Makes a new private folder `stem`-XXXXXX under $TMPDIR, or /tmp when it
// is unset or empty: its path, or an empty string when it cannot be made.
inline std::string MakeTempFolder(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "-XXXXXX";
  std::vector<char> name(folder.begin(), folder.end());
  name.push_back('\0');
  return ::mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

}  // namespace korval::bench

#endif  // KORVAL_BENCH_TEMP_FOLDER_H_
