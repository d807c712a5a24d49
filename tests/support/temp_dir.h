// SPDX-License-Identifier: MIT
// A private temporary folder for one test, removed with its contents.
#ifndef KORVAL_TESTS_SUPPORT_TEMP_DIR_H_
#define KORVAL_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <vector>

namespace korval::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// The names in `folder` (not "." and ".."), sorted.
std::vector<std::string> EntriesOf(const std::string& folder);

// UTF-8 path to a wide name (for the wide-name interfaces of the library).
std::wstring Wide(const std::string& path);

// Whole file contents; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// Runs a shell command and returns its exit status; its standard output
// goes to `*output` when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace korval::testing

#endif  // KORVAL_TESTS_SUPPORT_TEMP_DIR_H_
