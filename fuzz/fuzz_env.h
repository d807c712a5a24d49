// SPDX-License-Identifier: MIT
// The Env a fuzz target runs under: files live in memory (so a target can
// hand the library a file made of its input without touching the disk),
// the clock advances instantly when slept on (so waits end in microseconds)
// and allocations above a limit fail (so huge sizes in the input explore
// the library's failure paths, not the machine's memory). Segment files
// are real, but refused beyond the same limit.
//
// Thread rule: one thread; fuzz targets are single-threaded.
#ifndef KORVAL_FUZZ_FUZZ_ENV_H_
#define KORVAL_FUZZ_FUZZ_ENV_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/env.h"

namespace korval::fuzz {

class FuzzEnv : public platform::EnvWrapper {
 public:
  explicit FuzzEnv(std::size_t allocation_limit)
      : EnvWrapper(platform::Env::Default()), allocation_limit_(allocation_limit) {}

  // Puts a file of `bytes` at `path`, replacing one there.
  void PutFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    files_[path] = std::string(reinterpret_cast<const char*>(bytes), size);
  }
  // The file at `path`, or nullptr.
  const std::string* FileAt(const std::string& path) const {
    auto found = files_.find(path);
    return found == files_.end() ? nullptr : &found->second;
  }
  std::size_t file_count() const { return files_.size(); }
  void Clear() { files_.clear(); }

  std::uint32_t TickCount() override { return tick_; }
  void Sleep(std::uint32_t milliseconds) override { tick_ += milliseconds; }

  void* Allocate(std::size_t bytes) override {
    return bytes > allocation_limit_ ? nullptr : EnvWrapper::Allocate(bytes);
  }

  platform::FileStatus OpenReadable(const std::string& path,
                                    std::unique_ptr<platform::ReadableFile>* file) override {
    auto found = files_.find(path);
    if (found == files_.end()) return platform::FileStatus::kNotFound;
    file->reset(new MemoryReadable(found->second));
    return platform::FileStatus::kOk;
  }
  platform::FileStatus CreateNewWritable(const std::string& path, std::uint32_t,
                                         std::unique_ptr<platform::WritableFile>* file) override {
    if (files_.count(path) != 0) return platform::FileStatus::kExists;
    files_[path];
    file->reset(new MemoryWritable(this, path));
    return platform::FileStatus::kOk;
  }
  bool PathExists(const std::string& path) override { return files_.count(path) != 0; }
  bool RenamePath(const std::string& from, const std::string& to) override {
    auto found = files_.find(from);
    if (found == files_.end()) return false;
    std::string bytes = std::move(found->second);
    files_.erase(found);
    files_[to] = std::move(bytes);
    return true;
  }
  bool RemovePath(const std::string& path) override { return files_.erase(path) != 0; }
  platform::FileStatus CreateSegmentFile(const std::string& folder, const std::string& prefix, std::uint64_t size,
                                         std::unique_ptr<platform::SegmentFile>* file) override {
    if (size > allocation_limit_) return platform::FileStatus::kNoSpace;
    return EnvWrapper::CreateSegmentFile(folder, prefix, size, file);
  }

 private:
  class MemoryReadable : public platform::ReadableFile {
   public:
    explicit MemoryReadable(const std::string& bytes) : bytes_(bytes) {}
    bool Read(void* destination, std::size_t count, std::size_t* got) override {
      std::size_t left = at_ < bytes_.size() ? bytes_.size() - at_ : 0;
      *got = std::min(count, left);
      if (*got != 0) std::memcpy(destination, bytes_.data() + at_, *got);
      at_ += *got;
      return true;
    }
    bool Seek(std::uint64_t offset) override {
      at_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, SIZE_MAX));
      return true;
    }
    bool Size(std::uint64_t* size) override {
      *size = bytes_.size();
      return true;
    }

   private:
    std::string bytes_;
    std::size_t at_ = 0;
  };

  class MemoryWritable : public platform::WritableFile {
   public:
    MemoryWritable(FuzzEnv* env, std::string path) : env_(env), path_(std::move(path)) {}
    bool Write(const void* source, std::size_t count) override {
      std::string* bytes = Bytes();
      if (bytes == nullptr) return false;
      if (bytes->size() < at_ + count) bytes->resize(at_ + count, '\0');
      if (count != 0) std::memcpy(&(*bytes)[at_], source, count);
      at_ += count;
      return true;
    }
    bool Seek(std::uint64_t offset) override {
      at_ = static_cast<std::size_t>(offset);
      return Bytes() != nullptr;
    }
    bool Close() override { return Bytes() != nullptr; }

   private:
    std::string* Bytes() {
      auto found = env_->files_.find(path_);
      return found == env_->files_.end() ? nullptr : &found->second;
    }
    FuzzEnv* env_;
    std::string path_;
    std::size_t at_ = 0;
  };

  std::size_t allocation_limit_;
  std::uint32_t tick_ = 0;
  std::map<std::string, std::string> files_;
};

}  // namespace korval::fuzz

#endif  // KORVAL_FUZZ_FUZZ_ENV_H_
