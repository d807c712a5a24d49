// SPDX-License-Identifier: MIT
// The platform seam: every service the library takes from the operating
// system goes through an Env, so that the rest of the code is portable and
// tests can replace single services (a clock that advances instantly, an
// allocator that fails the Nth call, files that fail to write).
//
// Env::Default() is the POSIX implementation. CurrentEnv() is the one the
// library uses; ScopedEnv installs another for the life of a scope (tests).
// Thread rule: an Env is called from any thread at once; installing one is
// not synchronised with calls in flight, so tests install before they start
// threads and restore after they join them.
#ifndef KORVAL_PLATFORM_ENV_H_
#define KORVAL_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korval::platform {

class WakeEvent;

// What a file operation ended with; errno is mapped to it in one place.
enum class FileStatus {
  kOk,
  kNotFound,     // no such file or folder
  kExists,       // exclusive create found a file there
  kNoSpace,      // disk full or quota exceeded
  kNoMemory,     // the system reports too little memory
  kNoHandles,    // out of file descriptors
  kBadName,      // name not representable as a path
  kNotRegular,   // a folder, device, FIFO or socket where a file was to be read
  kIoError,      // anything else
};

// A file opened for reading. Not thread-safe; one owner.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `count` bytes; `*got` receives the bytes read (short at end
  // of file). Returns false on an I/O error.
  virtual bool Read(void* destination, std::size_t count, std::size_t* got) = 0;
  // Moves to an absolute byte offset. Returns false on failure.
  virtual bool Seek(std::uint64_t offset) = 0;
  // The size of the file in bytes, or false when it cannot be read.
  virtual bool Size(std::uint64_t* size) = 0;
};

// A file opened for writing. Not thread-safe; one owner. The destructor
// closes the file if Close was not called.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all `count` bytes or returns false.
  virtual bool Write(const void* source, std::size_t count) = 0;
  // Moves to an absolute byte offset. Returns false on failure.
  virtual bool Seek(std::uint64_t offset) = 0;
  // Flushes and closes; false when the data may not have reached the file.
  virtual bool Close() = 0;
};

// A temporary file that holds one segment of a large image. It has no name
// in any folder (it was removed right after it was created), so it is gone
// when this object is destroyed or the process ends. Its disk space is
// reserved at creation and it reads as zeros. Not thread-safe; one owner.
class SegmentFile {
 public:
  virtual ~SegmentFile() = default;
  // The size in bytes given at creation.
  virtual std::uint64_t size() const = 0;
  // Maps the whole file for reading and writing and sets `*view` to its
  // first byte; a view mapped already is returned again. kNoMemory when
  // the system refuses the mapping for lack of memory, kIoError for any
  // other refusal (`*view` is then nullptr).
  virtual FileStatus Map(unsigned char** view) = 0;
  // Ends the view; nothing when none is mapped.
  virtual void Unmap() = 0;
  // Writes `bytes` bytes from `source` at byte `offset` through the file
  // itself, which is cheaper than through the view for a range written
  // whole; a view sees them at once (both are the same cached pages).
  // False when the range lies beyond the file or was not all written: the
  // caller then writes it through the view. This default writes nothing.
  virtual bool WriteAt(std::uint64_t /*offset*/, const void* /*source*/, std::size_t /*bytes*/) { return false; }
  // Sets up the whole view's pages writable in one go, before it is
  // written through the view; only the first call does anything, so that
  // pages written back are not dirtied again. Nothing by default, or when
  // no view is mapped.
  virtual void PrepareViewForWriting() {}
  // Gives the view's resident pages back to the file: the view stays
  // mapped and reads the same bytes, which come back in when touched.
  // Nothing when no view is mapped.
  virtual void ReleasePages() {}
};

class Env {
 public:
  virtual ~Env() = default;

  // The POSIX implementation; lives for the whole process.
  static Env* Default();

  // --- Clock -------------------------------------------------------------
  // Milliseconds since an arbitrary start; wraps around at 2^32 like the
  // 32-bit tick of the original platform.
  virtual std::uint32_t TickCount() = 0;
  // Sleeps at least `milliseconds`, resuming after signals.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // One stretch of a poll interval: waits until `event` (may be null) has
  // been notified since its count was `seen`, or until `*left_us`
  // microseconds have passed; lowers `*left_us` by the time waited and
  // returns true when woken early. This default cannot be woken: it sleeps
  // out the rest of the interval with Sleep (whole milliseconds) and
  // returns false, so a clock that overrides Sleep sees exactly one Sleep
  // of the full interval per poll. EnvWrapper keeps this default.
  virtual bool WaitForWake(WakeEvent* event, std::uint64_t seen, std::uint64_t* left_us);

  // --- Memory ------------------------------------------------------------
  // Every allocation whose failure the library reports goes through here.
  // Returns nullptr on failure (never throws). Allocate(0) returns a unique
  // non-null pointer.
  virtual void* Allocate(std::size_t bytes) = 0;
  virtual void Deallocate(void* block) = 0;
  // Like Allocate, for a block whose bytes must all read as zero; freed
  // with Deallocate. This default clears what Allocate returns. The POSIX
  // Env takes memory the system hands out zeroed where it can (a large
  // block is then not written twice) and asks for huge pages for large
  // blocks, so filling one does not fault every 4 KiB. EnvWrapper keeps
  // this default, so a wrapper's Allocate sees every allocation.
  virtual void* AllocateZeroed(std::size_t bytes);

  // --- Files -------------------------------------------------------------
  // Paths are UTF-8 (see wide_path.h for the conversion of wide names).
  // Every descriptor is opened close-on-exec.
  //
  // Opens a regular file (or a symbolic link to one) for reading. Anything
  // else is refused with kNotRegular, and the open itself never waits: a
  // FIFO without a writer would otherwise hold the caller in open(2) for
  // ever, and a device could feed it without end.
  virtual FileStatus OpenReadable(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;
  // Creates a new file that must not exist yet (O_EXCL), with permission
  // bits `mode` less the process umask.
  virtual FileStatus CreateNewWritable(const std::string& path, std::uint32_t mode,
                                       std::unique_ptr<WritableFile>* file) = 0;
  virtual bool PathExists(const std::string& path) = 0;
  // Whether `path` names a device, a FIFO, a socket or a folder: something
  // that a file written beside it must never be renamed over. A missing
  // path, a regular file and a symbolic link (not followed) are not.
  virtual bool IsSpecialFile(const std::string& path) = 0;
  // Renames `from` over `to`, replacing a file or symbolic link at `to`
  // (the link itself is replaced, not followed).
  virtual bool RenamePath(const std::string& from, const std::string& to) = 0;
  virtual bool RemovePath(const std::string& path) = 0;
  // Creates a segment file of `size` bytes in `folder`: a new file named
  // `prefix` plus unpredictable characters, created exclusively with owner
  // read and write permission only, removed from the folder at once, its
  // space reserved. kNoSpace when the disk or quota is full, kNoHandles when
  // descriptors run out, kNotFound for a missing folder.
  virtual FileStatus CreateSegmentFile(const std::string& folder, const std::string& prefix, std::uint64_t size,
                                       std::unique_ptr<SegmentFile>* file) = 0;
  // $TMPDIR when set and not empty, else /tmp; without a trailing '/'.
  virtual std::string TempFolder() = 0;
  // Unpredictable bits for unique file names.
  virtual std::uint64_t RandomBits() = 0;
};

// Forwards every call to another Env; test doubles derive from it and
// override only what they change. WaitForWake is not forwarded: a wrapper
// waits through its own Sleep, so a wrapped clock drives every wait.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::uint32_t TickCount() override { return target_->TickCount(); }
  void Sleep(std::uint32_t milliseconds) override { target_->Sleep(milliseconds); }
  void* Allocate(std::size_t bytes) override { return target_->Allocate(bytes); }
  void Deallocate(void* block) override { target_->Deallocate(block); }
  FileStatus OpenReadable(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    return target_->OpenReadable(path, file);
  }
  FileStatus CreateNewWritable(const std::string& path, std::uint32_t mode,
                               std::unique_ptr<WritableFile>* file) override {
    return target_->CreateNewWritable(path, mode, file);
  }
  bool PathExists(const std::string& path) override { return target_->PathExists(path); }
  bool IsSpecialFile(const std::string& path) override { return target_->IsSpecialFile(path); }
  bool RenamePath(const std::string& from, const std::string& to) override { return target_->RenamePath(from, to); }
  bool RemovePath(const std::string& path) override { return target_->RemovePath(path); }
  FileStatus CreateSegmentFile(const std::string& folder, const std::string& prefix, std::uint64_t size,
                               std::unique_ptr<SegmentFile>* file) override {
    return target_->CreateSegmentFile(folder, prefix, size, file);
  }
  std::string TempFolder() override { return target_->TempFolder(); }
  std::uint64_t RandomBits() override { return target_->RandomBits(); }

 private:
  Env* target_;
};

// The Env the library uses now.
Env* CurrentEnv();

// Installs `env` as the current Env until destroyed, then restores the
// previous one.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// Shorthands for the current Env.
inline std::uint32_t TickCount() { return CurrentEnv()->TickCount(); }
inline void Sleep(std::uint32_t milliseconds) { CurrentEnv()->Sleep(milliseconds); }
inline void* Allocate(std::size_t bytes) { return CurrentEnv()->Allocate(bytes); }
inline void Deallocate(void* block) { CurrentEnv()->Deallocate(block); }

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_ENV_H_
