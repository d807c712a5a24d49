// SPDX-License-Identifier: MIT
// The POSIX Env: monotonic clock, nanosleep, malloc and file descriptors.
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/env.h"
#include "platform/file_error.h"
#include "platform/posix_error.h"
#include "platform/segment_file_posix.h"
#include "platform/wake_event.h"

namespace korval::platform {

FileStatus FileStatusFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return FileStatus::kNotFound;
    case EEXIST:
      return FileStatus::kExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileStatus::kNoSpace;
    case ENOMEM:
      return FileStatus::kNoMemory;
    case EMFILE:
    case ENFILE:
      return FileStatus::kNoHandles;
    case ENAMETOOLONG:
      return FileStatus::kBadName;
    default:
      return FileStatus::kIoError;
  }
}

namespace {

// A failed file operation's status, its errno noted for the caller.
FileStatus Failure(int error_number) {
  NoteFileError(error_number);
  return FileStatusFromErrno(error_number);
}

}  // namespace

bool Env::WaitForWake(WakeEvent* /*event*/, std::uint64_t /*seen*/, std::uint64_t* left_us) {
  std::uint64_t ms = (*left_us + 999) / 1000;
  *left_us = 0;
  Sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX)));
  return false;
}

void* Env::AllocateZeroed(std::size_t bytes) {
  void* block = Allocate(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

namespace {

// Blocks from this size on get huge pages where the system offers them.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Closes a descriptor once, ignoring EINTR (the descriptor is gone anyway).
void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

bool SeekDescriptor(int fd, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { CloseDescriptor(fd_); }

  bool Read(void* destination, std::size_t count, std::size_t* got) override {
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t total = 0;
    while (total < count) {
      ssize_t n = ::read(fd_, out + total, count - total);
      if (n < 0) {
        if (errno == EINTR) continue;
        NoteFileError(errno);
        *got = total;
        return false;
      }
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
    }
    *got = total;
    return true;
  }

  bool Seek(std::uint64_t offset) override { return SeekDescriptor(fd_, offset); }

  bool Size(std::uint64_t* size) override {
    struct stat info;
    if (::fstat(fd_, &info) != 0) {
      NoteFileError(errno);
      return false;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
  }

 private:
  int fd_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override { CloseDescriptor(fd_); }

  bool Write(const void* source, std::size_t count) override {
    const auto* in = static_cast<const unsigned char*>(source);
    while (count > 0) {
      ssize_t n = ::write(fd_, in, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        NoteFileError(errno);
        return false;
      }
      in += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Seek(std::uint64_t offset) override { return SeekDescriptor(fd_, offset); }

  bool Close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) return false;
    // close() may report a deferred write error (NFS, quota); it counts.
    if (::close(fd) == 0) return true;
    NoteFileError(errno);
    return false;
  }

 private:
  int fd_;
};

class PosixEnv final : public Env {
 public:
  std::uint32_t TickCount() override {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
  }

  void Sleep(std::uint32_t milliseconds) override {
    struct timespec left;
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  bool WaitForWake(WakeEvent* event, std::uint64_t seen, std::uint64_t* left_us) override {
    // Without an event, or for an interval of 0 ms, nothing can wake the
    // sleep early.
    if (event == nullptr || *left_us == 0) return Env::WaitForWake(event, seen, left_us);
    auto now = std::chrono::steady_clock::now();
    auto deadline = now + std::chrono::microseconds(*left_us);
    bool woken = event->WaitUntil(seen, deadline);
    now = std::chrono::steady_clock::now();
    *left_us = woken && now < deadline
                   ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count())
                   : 0;
    return woken;
  }

  void* Allocate(std::size_t bytes) override { return std::malloc(bytes == 0 ? 1 : bytes); }
  void Deallocate(void* block) override { std::free(block); }
  void* AllocateZeroed(std::size_t bytes) override {
    // calloc skips the clearing when the memory is fresh from the system.
    void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (block != nullptr && bytes >= 2 * kHugePageBytes) {
      // Only the whole huge pages inside the block: the advice must not
      // reach memory the allocator gave to others.
      const auto start = reinterpret_cast<std::uintptr_t>(block);
      const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
      const std::uintptr_t end = (start + bytes) & ~(kHugePageBytes - 1);
      if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
    return block;
  }

  FileStatus OpenReadable(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    // O_NONBLOCK lets a FIFO open at once (to be refused below) and is
    // cleared again for the regular file's reads; O_NOCTTY keeps a terminal
    // from becoming the process's controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Failure(errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      int error_number = errno;
      CloseDescriptor(fd);
      return Failure(error_number);
    }
    if (!S_ISREG(info.st_mode)) {
      CloseDescriptor(fd);
      // A folder has a cause of its own; a device, FIFO or socket none.
      if (S_ISDIR(info.st_mode)) NoteFileError(EISDIR);
      return FileStatus::kNotRegular;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      int error_number = errno;
      CloseDescriptor(fd);
      return Failure(error_number);
    }
    file->reset(new (std::nothrow) PosixReadableFile(fd));
    if (!*file) {
      CloseDescriptor(fd);
      return FileStatus::kNoMemory;
    }
    return FileStatus::kOk;
  }

  FileStatus CreateNewWritable(const std::string& path, std::uint32_t mode,
                               std::unique_ptr<WritableFile>* file) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    // EEXIST is no failure: the caller tries another name.
    if (fd < 0) return errno == EEXIST ? FileStatus::kExists : Failure(errno);
    file->reset(new (std::nothrow) PosixWritableFile(fd));
    if (!*file) {
      CloseDescriptor(fd);
      ::unlink(path.c_str());
      return FileStatus::kNoMemory;
    }
    return FileStatus::kOk;
  }

  bool PathExists(const std::string& path) override {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return true;
    NoteFileError(errno);
    return false;
  }

  bool IsSpecialFile(const std::string& path) override {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    return !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
  }

  bool RenamePath(const std::string& from, const std::string& to) override {
    // Over an existing entry the two names are exchanged and the old file,
    // now under `from`, removed: `to` always names the old or the new file,
    // as with rename. A plain rename over a file makes ext4 allocate and
    // start writing the new file's blocks at once (its guard for programs
    // that replace files without fsync), which costs about as much as
    // writing the file did; the exchange does not.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
      if (::unlink(from.c_str()) == 0) return true;
      // What was at `to` cannot be removed (a folder): put both back.
      NoteFileError(errno);
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
      return false;
    }
    // Nothing at `to`, or a file system without exchange.
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    NoteFileError(errno);
    return false;
  }

  bool RemovePath(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  FileStatus CreateSegmentFile(const std::string& folder, const std::string& prefix, std::uint64_t size,
                               std::unique_ptr<SegmentFile>* file) override {
    return CreatePosixSegmentFile(this, folder, prefix, size, file);
  }

  std::string TempFolder() override {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }

  std::uint64_t RandomBits() override {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    // Fall back to a per-process generator; uniqueness is still enforced by
    // exclusive creation, so this only has to be hard to guess.
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    return counter.fetch_add(0x9E3779B97F4A7C15ull) ^ TickCount();
  }
};

std::atomic<Env*> g_current_env{nullptr};

}  // namespace

Env* Env::Default() {
  // Never destroyed: the library's globals use it while they are destroyed.
  static Env* const env = new PosixEnv;
  return env;
}

Env* CurrentEnv() {
  Env* env = g_current_env.load(std::memory_order_acquire);
  return env != nullptr ? env : Env::Default();
}

ScopedEnv::ScopedEnv(Env* env) : previous_(g_current_env.exchange(env, std::memory_order_acq_rel)) {}

ScopedEnv::~ScopedEnv() { g_current_env.store(previous_, std::memory_order_release); }

}  // namespace korval::platform
