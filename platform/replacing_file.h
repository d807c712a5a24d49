// SPDX-License-Identifier: MIT
// Writes a file so that the target is replaced only by a complete file.
//
// The data goes to a new file created exclusively beside the target, under
// a short name of its own (a fixed prefix and random digits, whatever the
// target's length), with the permissions a plain create gives (0666 less
// the umask); Commit renames it over the target. A symbolic link at the
// target is replaced, not followed. A device, FIFO, socket or folder at the
// target is refused, never replaced. If Commit is not reached, the
// temporary file is removed and the old target stays as it was.
#ifndef KORVAL_PLATFORM_REPLACING_FILE_H_
#define KORVAL_PLATFORM_REPLACING_FILE_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace korval::platform {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file for `target`. False when it cannot be made
  // or the target is a special file (see Env::IsSpecialFile).
  bool Begin(const std::string& target);
  // The open temporary file; valid between a successful Begin and Commit.
  WritableFile* file() { return file_.get(); }
  // Closes the temporary file and renames it over the target. On failure
  // the temporary file is removed and false returned.
  bool Commit();
  // Drops the temporary file (also done by the destructor).
  void Abandon();

 private:
  bool BeginUnchecked(const std::string& target);

  std::string target_;
  std::string temporary_;
  std::unique_ptr<WritableFile> file_;
};

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_REPLACING_FILE_H_
