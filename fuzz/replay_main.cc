// SPDX-License-Identifier: MIT
// Runs a fuzz target over files: every regular file named on the command
// line, or found directly inside a folder named there, is passed to
// LLVMFuzzerTestOneInput once. Exits non-zero when no input was found, so
// a missing corpus is noticed.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool RunFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int ran = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    if (stat(argv[i], &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      DIR* dir = opendir(argv[i]);
      if (dir == nullptr) continue;
      while (dirent* entry = readdir(dir)) {
        std::string path = std::string(argv[i]) + "/" + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && RunFile(path)) ++ran;
      }
      closedir(dir);
    } else if (RunFile(argv[i])) {
      ++ran;
    }
  }
  std::printf("replayed %d inputs\n", ran);
  return ran > 0 ? 0 : 1;
}
