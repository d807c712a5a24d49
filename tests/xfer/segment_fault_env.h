// SPDX-License-Identifier: MIT
// An Env whose segment files fail on request: the Nth creation, or every
// mapping while a failure status is armed. Everything else is the real
// POSIX Env, so the files that are made are real.
#ifndef KORVAL_TESTS_XFER_SEGMENT_FAULT_ENV_H_
#define KORVAL_TESTS_XFER_SEGMENT_FAULT_ENV_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace korval::testing {

class SegmentFaultEnv : public platform::EnvWrapper {
 public:
  SegmentFaultEnv() : EnvWrapper(platform::Env::Default()) {}

  // The `n`th creation from now (1 = the next) fails with `status`.
  void FailCreation(std::uint32_t n, platform::FileStatus status) {
    creations_.store(0);
    fail_creation_.store(n);
    creation_status_.store(status);
  }
  // Every mapping fails with `status` until called with kOk.
  void FailMappings(platform::FileStatus status) { mapping_status_.store(status); }
  std::uint32_t maps() const { return maps_.load(); }

  platform::FileStatus CreateSegmentFile(const std::string& folder, const std::string& prefix, std::uint64_t size,
                                         std::unique_ptr<platform::SegmentFile>* file) override {
    if (creations_.fetch_add(1) + 1 == fail_creation_.load()) return creation_status_.load();
    std::unique_ptr<platform::SegmentFile> real;
    platform::FileStatus status = EnvWrapper::CreateSegmentFile(folder, prefix, size, &real);
    if (status == platform::FileStatus::kOk) file->reset(new FaultySegment(this, std::move(real)));
    return status;
  }

 private:
  class FaultySegment : public platform::SegmentFile {
   public:
    FaultySegment(SegmentFaultEnv* env, std::unique_ptr<platform::SegmentFile> real)
        : env_(env), real_(std::move(real)) {}
    std::uint64_t size() const override { return real_->size(); }
    platform::FileStatus Map(unsigned char** view) override {
      platform::FileStatus status = env_->mapping_status_.load();
      if (status != platform::FileStatus::kOk) {
        *view = nullptr;
        return status;
      }
      env_->maps_.fetch_add(1);
      return real_->Map(view);
    }
    void Unmap() override { real_->Unmap(); }
    void ReleasePages() override { real_->ReleasePages(); }

   private:
    SegmentFaultEnv* env_;
    std::unique_ptr<platform::SegmentFile> real_;
  };

  std::atomic<std::uint32_t> creations_{0};
  std::atomic<std::uint32_t> fail_creation_{0};
  std::atomic<platform::FileStatus> creation_status_{platform::FileStatus::kOk};
  std::atomic<platform::FileStatus> mapping_status_{platform::FileStatus::kOk};
  std::atomic<std::uint32_t> maps_{0};
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_XFER_SEGMENT_FAULT_ENV_H_
