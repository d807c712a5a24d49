// SPDX-License-Identifier: MIT
// Segment files on POSIX: an exclusive owner-only file, unlinked at once,
// its blocks reserved with posix_fallocate so that a full disk shows up
// here and never as SIGBUS on a write through the mapping.
#include "platform/segment_file_posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

#include "platform/file_error.h"
#include "platform/posix_error.h"
#include "platform/wide_path.h"  // kMaxPathBytes

namespace korval::platform {

namespace {

constexpr int kCreateAttempts = 16;

class PosixSegmentFile final : public SegmentFile {
 public:
  PosixSegmentFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixSegmentFile() override {
    Unmap();
    ::close(fd_);
  }

  std::uint64_t size() const override { return size_; }

  FileStatus Map(unsigned char** view) override {
    if (view_ == nullptr) {
      void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (mapped == MAP_FAILED) {
        NoteFileError(errno);
        *view = nullptr;
        return errno == ENOMEM ? FileStatus::kNoMemory : FileStatus::kIoError;
      }
      view_ = static_cast<unsigned char*>(mapped);
    }
    *view = view_;
    return FileStatus::kOk;
  }

  void PrepareViewForWriting() override {
    if (view_ == nullptr || populated_) return;
    // Setting up the pages writable in one call costs far less than a
    // fault for every 4 KiB. Where the kernel lacks the advice, pages
    // fault in as they are written.
    populated_ = true;
#ifdef MADV_POPULATE_WRITE
    ::madvise(view_, static_cast<std::size_t>(size_), MADV_POPULATE_WRITE);
#endif
  }

  bool WriteAt(std::uint64_t offset, const void* source, std::size_t bytes) override {
    if (offset > size_ || bytes > size_ - offset) return false;
    // The blocks were reserved at creation, so this fails only on an I/O
    // error; pieces are written until the range is whole. A failure is not
    // noted as the file error: the caller writes the range through the
    // view, and nothing fails.
    const auto* from = static_cast<const unsigned char*>(source);
    while (bytes > 0) {
      const ssize_t written = ::pwrite(fd_, from, bytes, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      from += written;
      offset += static_cast<std::uint64_t>(written);
      bytes -= static_cast<std::size_t>(written);
    }
    return true;
  }

  void ReleasePages() override {
    // On a shared file mapping this drops the page table entries only; the
    // written bytes stay in the page cache and the file.
    if (view_ != nullptr) ::madvise(view_, static_cast<std::size_t>(size_), MADV_DONTNEED);
  }

  void Unmap() override {
    if (view_ == nullptr) return;
    ::munmap(view_, static_cast<std::size_t>(size_));
    view_ = nullptr;
  }

 private:
  int fd_;
  std::uint64_t size_;
  unsigned char* view_ = nullptr;
  bool populated_ = false;
};

// Opens a new file under an unpredictable name and removes the name again.
// Returns the descriptor, or -1 with `*status` set.
int CreateUnlinkedFile(Env* env, const std::string& stem, FileStatus* status) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%016llx.tmp", static_cast<unsigned long long>(env->RandomBits()));
    std::string name = stem + suffix;
    if (name.size() > kMaxPathBytes) {
      *status = FileStatus::kBadName;
      return -1;
    }
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      NoteFileError(errno);
      *status = FileStatusFromErrno(errno);
      return -1;
    }
    if (::unlink(name.c_str()) != 0) {
      NoteFileError(errno);
      *status = FileStatusFromErrno(errno);
      ::close(fd);
      return -1;
    }
    return fd;
  }
  *status = FileStatus::kExists;
  return -1;
}

}  // namespace

namespace {

FileStatus CreateSegmentFileUnchecked(Env* env, const std::string& folder, const std::string& prefix,
                                      std::uint64_t size, std::unique_ptr<SegmentFile>* file) {
  file->reset();
  if (folder.empty()) return FileStatus::kNotFound;
  if (size == 0) return FileStatus::kIoError;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      size > std::numeric_limits<std::size_t>::max()) {
    return FileStatus::kNoSpace;
  }
  std::string stem = folder;
  if (stem.back() != '/') stem += '/';
  stem += prefix;
  FileStatus status = FileStatus::kOk;
  int fd = CreateUnlinkedFile(env, stem, &status);
  if (fd < 0) return status;
  int error;
  do {
    error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (error == EINTR);
  if (error != 0) {
    NoteFileError(error);
    ::close(fd);
    return FileStatusFromErrno(error);
  }
  file->reset(new (std::nothrow) PosixSegmentFile(fd, size));
  if (!*file) {
    ::close(fd);
    return FileStatus::kNoMemory;
  }
  return FileStatus::kOk;
}

}  // namespace

FileStatus CreatePosixSegmentFile(Env* env, const std::string& folder, const std::string& prefix,
                                  std::uint64_t size, std::unique_ptr<SegmentFile>* file) {
  try {
    return CreateSegmentFileUnchecked(env, folder, prefix, size, file);
  } catch (const std::bad_alloc&) {
    // Only the name is built with operator new, before any descriptor is
    // opened, so nothing is left open.
    file->reset();
    return FileStatus::kNoMemory;
  }
}

}  // namespace korval::platform
