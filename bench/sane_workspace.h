// SPDX-License-Identifier: MIT
// A private SANE configuration for a benchmark run: a fresh folder named
// by SANE_CONFIG_DIR holding the given files (dll.conf and a backend's
// own), the built SANE backend's folder on LD_LIBRARY_PATH; the folder
// goes with the object. And a word quoted for sh.
#ifndef KORVAL_BENCH_SANE_WORKSPACE_H_
#define KORVAL_BENCH_SANE_WORKSPACE_H_

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace korval::bench {

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class SaneWorkspace {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;
  // `files`: each file's name and contents.
  explicit SaneWorkspace(const Files& files) {
    char pattern[] = "/tmp/korval-sane-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    for (const auto& [name, contents] : files) {
      std::FILE* file = std::fopen((folder_ + "/" + name).c_str(), "w");
      if (file == nullptr) return;
      const bool written = std::fputs(contents.c_str(), file) >= 0;
      if (std::fclose(file) != 0 || !written) return;
    }
    setenv("SANE_CONFIG_DIR", folder_.c_str(), 1);
    setenv("LD_LIBRARY_PATH", KORVAL_SANE_BACKEND_DIR, 1);
    ok_ = true;
  }
  ~SaneWorkspace() {
    if (!folder_.empty()) std::system(("rm -rf " + Quote(folder_)).c_str());
  }
  SaneWorkspace(const SaneWorkspace&) = delete;
  SaneWorkspace& operator=(const SaneWorkspace&) = delete;
  bool ok() const { return ok_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool ok_ = false;
};

}  // namespace korval::bench

#endif  // KORVAL_BENCH_SANE_WORKSPACE_H_
