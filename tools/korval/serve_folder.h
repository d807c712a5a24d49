// SPDX-License-Identifier: MIT
// The private folder where `korval serve` lets page storage spill to
// segment files: $TMPDIR/korval-serve-PID-XXXXXX, removed with what is in
// it when the server ends. A server killed by SIGKILL cannot remove its
// own, so every start first removes the folders of servers whose process
// no longer exists, with the example device folders (korval-device-PID-*)
// such processes wrote out.
#ifndef KORVAL_TOOLS_KORVAL_SERVE_FOLDER_H_
#define KORVAL_TOOLS_KORVAL_SERVE_FOLDER_H_

#include <string>

namespace korval::tool {

class ServeFolder {
 public:
  ServeFolder() = default;
  ~ServeFolder();  // removes the folder and its files
  ServeFolder(const ServeFolder&) = delete;
  ServeFolder& operator=(const ServeFolder&) = delete;

  // Removes dead servers' folders in `parent`, then makes this one there.
  // False (errno set) when it cannot be made.
  bool Create(const std::string& parent);
  const std::string& path() const { return path_; }
  // Removes the folders in `parent` of servers whose process has ended (a
  // scanner process the supervisor had to kill).
  static void RemoveEndedServersFolders(const std::string& parent);

 private:
  std::string path_;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SERVE_FOLDER_H_
