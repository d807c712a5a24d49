// SPDX-License-Identifier: MIT
// An Env whose files fail on request, over the real POSIX files: writes
// that stop once a byte budget is spent (a full device), a close that
// reports a lost write, creations refused with a chosen status, segment
// files refused, and reads that fail after a byte budget (a bad sector).
// Everything not armed is the real file system, so what a failure leaves
// on disk can be looked at.
#ifndef KORVAL_TESTS_SUPPORT_FILE_FAULT_ENV_H_
#define KORVAL_TESTS_SUPPORT_FILE_FAULT_ENV_H_

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/env.h"

namespace korval::testing {

class FileFaultEnv : public platform::EnvWrapper {
 public:
  static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

  FileFaultEnv() : EnvWrapper(platform::Env::Default()) {}

  // Writes succeed until `bytes` more bytes have been written (counted over
  // every file this Env creates); the write that would pass the budget
  // fails, as on a full device.
  void FailWritesAfter(std::uint64_t bytes) { write_budget_.store(bytes); }
  // Close reports failure (a write the system could not complete).
  void FailClose(bool fail) { fail_close_.store(fail); }
  // Creation of writable files fails with `status` (kOk disarms).
  void FailCreate(platform::FileStatus status) { create_status_.store(status); }
  // Creation of segment files fails with `status` (kOk disarms).
  void FailSegments(platform::FileStatus status) { segment_status_.store(status); }
  // Reads of files opened from now on fail once `bytes` have been read.
  void FailReadsAfter(std::uint64_t bytes) { read_budget_.store(bytes); }

  std::uint32_t creates() const { return creates_.load(); }
  std::uint32_t failed_writes() const { return failed_writes_.load(); }

  platform::FileStatus CreateNewWritable(const std::string& path, std::uint32_t mode,
                                         std::unique_ptr<platform::WritableFile>* file) override {
    platform::FileStatus refused = create_status_.load();
    if (refused != platform::FileStatus::kOk) return refused;
    std::unique_ptr<platform::WritableFile> real;
    platform::FileStatus status = EnvWrapper::CreateNewWritable(path, mode, &real);
    if (status == platform::FileStatus::kOk) {
      creates_.fetch_add(1);
      file->reset(new FaultyWritable(this, std::move(real)));
    }
    return status;
  }

  platform::FileStatus OpenReadable(const std::string& path, std::unique_ptr<platform::ReadableFile>* file) override {
    std::unique_ptr<platform::ReadableFile> real;
    platform::FileStatus status = EnvWrapper::OpenReadable(path, &real);
    if (status == platform::FileStatus::kOk) file->reset(new FaultyReadable(read_budget_.load(), std::move(real)));
    return status;
  }

  platform::FileStatus CreateSegmentFile(const std::string& folder, const std::string& prefix, std::uint64_t size,
                                         std::unique_ptr<platform::SegmentFile>* file) override {
    platform::FileStatus refused = segment_status_.load();
    if (refused != platform::FileStatus::kOk) return refused;
    return EnvWrapper::CreateSegmentFile(folder, prefix, size, file);
  }

 private:
  class FaultyWritable : public platform::WritableFile {
   public:
    FaultyWritable(FileFaultEnv* env, std::unique_ptr<platform::WritableFile> real)
        : env_(env), real_(std::move(real)) {}
    bool Write(const void* source, std::size_t count) override {
      std::uint64_t budget = env_->write_budget_.load();
      if (budget != kUnlimited) {
        if (count > budget) {
          // A full device takes what fits and refuses the rest.
          if (budget != 0) real_->Write(source, static_cast<std::size_t>(budget));
          env_->write_budget_.store(0);
          env_->failed_writes_.fetch_add(1);
          return false;
        }
        env_->write_budget_.store(budget - count);
      }
      return real_->Write(source, count);
    }
    bool Seek(std::uint64_t offset) override { return real_->Seek(offset); }
    bool Close() override {
      bool closed = real_->Close();
      return closed && !env_->fail_close_.load();
    }

   private:
    FileFaultEnv* env_;
    std::unique_ptr<platform::WritableFile> real_;
  };

  class FaultyReadable : public platform::ReadableFile {
   public:
    FaultyReadable(std::uint64_t budget, std::unique_ptr<platform::ReadableFile> real)
        : budget_(budget), real_(std::move(real)) {}
    bool Read(void* destination, std::size_t count, std::size_t* got) override {
      if (count > budget_) {
        *got = 0;
        if (budget_ != 0 && !real_->Read(destination, static_cast<std::size_t>(budget_), got)) return false;
        budget_ = 0;
        return false;
      }
      budget_ -= count;
      return real_->Read(destination, count, got);
    }
    bool Seek(std::uint64_t offset) override { return real_->Seek(offset); }
    bool Size(std::uint64_t* size) override { return real_->Size(size); }

   private:
    std::uint64_t budget_;
    std::unique_ptr<platform::ReadableFile> real_;
  };

  std::atomic<std::uint64_t> write_budget_{kUnlimited};
  std::atomic<std::uint64_t> read_budget_{kUnlimited};
  std::atomic<bool> fail_close_{false};
  std::atomic<platform::FileStatus> create_status_{platform::FileStatus::kOk};
  std::atomic<platform::FileStatus> segment_status_{platform::FileStatus::kOk};
  std::atomic<std::uint32_t> creates_{0};
  std::atomic<std::uint32_t> failed_writes_{0};
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_SUPPORT_FILE_FAULT_ENV_H_
