// SPDX-License-Identifier: MIT
#include "platform/replacing_file.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/file_error.h"
#include "platform/wide_path.h"  // kMaxPathBytes

namespace korval::platform {

namespace {
constexpr int kCreateAttempts = 16;
// ".korval-", 16 hexadecimal digits, ".tmp".
constexpr std::size_t kTemporaryNameBytes = 8 + 16 + 4;
}

ReplacingFile::~ReplacingFile() { Abandon(); }

bool ReplacingFile::Begin(const std::string& target) {
  Abandon();
  try {
    return BeginUnchecked(target);
  } catch (const std::bad_alloc&) {
    // Building a name ran out of memory; nothing was created after the
    // names were complete, so nothing is left behind.
    Abandon();
    return false;
  }
}

bool ReplacingFile::BeginUnchecked(const std::string& target) {
  if (target.empty() || target.back() == '/') return false;
  Env* env = CurrentEnv();
  // A device, FIFO or folder at the target is no file to replace: renaming
  // over /dev/null would put an image where the system's device was.
  if (env->IsSpecialFile(target)) return false;
  // The temporary file lies in the target's own folder, so the rename stays
  // on one file system. Its name has a fixed length, never derived from the
  // target's: any name the file system takes for the target leaves room
  // for it.
  std::size_t cut = target.find_last_of("/\\");
  std::string folder = target.substr(0, cut == std::string::npos ? 0 : cut + 1);
  target_ = target;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    char name[kTemporaryNameBytes + 1];
    std::snprintf(name, sizeof name, ".korval-%016llx.tmp", static_cast<unsigned long long>(env->RandomBits()));
    std::string candidate = folder + name;
    if (candidate.size() > kMaxPathBytes) {
      NoteFileError(ENAMETOOLONG);
      return false;
    }
    std::unique_ptr<WritableFile> file;
    FileStatus status = env->CreateNewWritable(candidate, 0666, &file);
    if (status == FileStatus::kOk) {
      temporary_ = std::move(candidate);
      file_ = std::move(file);
      return true;
    }
    if (status != FileStatus::kExists) return false;
  }
  return false;
}

bool ReplacingFile::Commit() {
  if (!file_) return false;
  bool closed = file_->Close();
  file_.reset();
  if (!closed || !CurrentEnv()->RenamePath(temporary_, target_)) {
    CurrentEnv()->RemovePath(temporary_);
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  return true;
}

void ReplacingFile::Abandon() {
  file_.reset();
  if (!temporary_.empty()) {
    CurrentEnv()->RemovePath(temporary_);
    temporary_.clear();
  }
}

}  // namespace korval::platform
