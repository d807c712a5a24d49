// SPDX-License-Identifier: MIT
// The operating system's cause of a failed file operation, carried to the
// caller of a public call through errno.
//
// The POSIX Env notes the errno of each failed file operation here; a
// FileErrorScope at the top of a public call that touches files (a save, a
// load, the creation of segment files) puts the first cause noted during
// the call into errno as the call returns, after every clean-up (removing a
// temporary file, releasing locks, the host's message-box callback) that
// could have changed errno on the way. Per thread, no lock.
#ifndef KORVAL_PLATFORM_FILE_ERROR_H_
#define KORVAL_PLATFORM_FILE_ERROR_H_

namespace korval::platform {

// Notes `error_number` as the cause of the current call's failure unless a
// cause is noted already (the first failure is the cause; clean-ups that
// fail after it are not). 0 is ignored.
void NoteFileError(int error_number);

// On leaving the outermost scope of a thread, errno becomes the first
// cause noted since it was entered, or 0 when none was: a failed call with
// errno 0 failed for a reason of its own (a bad argument, a blocked image
// database, a malformed file), not for one of the system's.
class FileErrorScope {
 public:
  FileErrorScope();
  ~FileErrorScope();
  FileErrorScope(const FileErrorScope&) = delete;
  FileErrorScope& operator=(const FileErrorScope&) = delete;
};

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_FILE_ERROR_H_
