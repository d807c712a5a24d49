// SPDX-License-Identifier: MIT
// Test doubles for the platform seam.
#ifndef KORVAL_TESTS_SUPPORT_FAKE_ENV_H_
#define KORVAL_TESTS_SUPPORT_FAKE_ENV_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/env.h"

namespace korval::testing {

// A clock whose Sleep returns at once after advancing the tick, so waits
// bounded by minutes run in milliseconds. Sleep still yields the thread so
// that other threads make progress.
class FakeClockEnv : public platform::EnvWrapper {
 public:
  explicit FakeClockEnv(std::uint32_t start_tick = 0);
  std::uint32_t TickCount() override { return tick_.load(); }
  void Sleep(std::uint32_t milliseconds) override;
  void Advance(std::uint32_t milliseconds) { tick_.fetch_add(milliseconds); }
  // Total milliseconds slept through this clock.
  std::uint64_t slept() const { return slept_.load(); }
  std::uint64_t sleep_calls() const { return sleep_calls_.load(); }

 private:
  std::atomic<std::uint32_t> tick_;
  std::atomic<std::uint64_t> slept_{0};
  std::atomic<std::uint64_t> sleep_calls_{0};
};

// An allocator that fails chosen allocations.
class FailingAllocEnv : public platform::EnvWrapper {
 public:
  FailingAllocEnv();
  void* Allocate(std::size_t bytes) override;

  // The `n`th allocation from now (1 = the next one) fails; 0 disarms.
  void FailNth(std::uint64_t n);
  // Every allocation from the `n`th one on fails; 0 disarms.
  void FailFrom(std::uint64_t n);
  // Every allocation of at least `bytes` fails; 0 disarms.
  void FailAtLeast(std::size_t bytes) { fail_at_least_.store(bytes); }
  // Allocations seen since construction or the last arming call.
  std::uint64_t count() const { return count_.load(); }
  std::uint64_t failures() const { return failures_.load(); }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> failures_{0};
  std::atomic<std::uint64_t> fail_nth_{0};
  std::atomic<std::uint64_t> fail_from_{0};
  std::atomic<std::size_t> fail_at_least_{0};
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_SUPPORT_FAKE_ENV_H_
