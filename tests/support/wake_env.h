// SPDX-License-Identifier: MIT
// Test doubles for the early wake of waiting calls.
#ifndef KORVAL_TESTS_SUPPORT_WAKE_ENV_H_
#define KORVAL_TESTS_SUPPORT_WAKE_ENV_H_

#include <atomic>
#include <cstdint>

#include "platform/env.h"
#include "support/fake_env.h"

namespace korval::testing {

// Waits on the real event, but with every poll interval stretched to
// `stretch_ms`, so that a wait which ends at all was ended by a wake: a
// lost wake-up shows as an interval that ran out. Everything else goes to
// `target`.
class StretchedWaitEnv : public platform::EnvWrapper {
 public:
  explicit StretchedWaitEnv(platform::Env* target = platform::Env::Default(), std::uint32_t stretch_ms = 20000)
      : EnvWrapper(target), stretch_us_(std::uint64_t{stretch_ms} * 1000u) {}
  bool WaitForWake(platform::WakeEvent* event, std::uint64_t seen, std::uint64_t* left_us) override {
    waits_.fetch_add(1);
    std::uint64_t stretched = stretch_us_;
    bool woken = platform::Env::Default()->WaitForWake(event, seen, &stretched);
    if (!woken) {
      run_out_.fetch_add(1);
      *left_us = 0;
    }
    return woken;
  }
  // Waits begun (a waiter has checked its condition once and is waiting).
  std::uint64_t waits() const { return waits_.load(); }
  // Stretched intervals that passed without a wake.
  std::uint64_t run_out() const { return run_out_.load(); }

 private:
  std::uint64_t stretch_us_;
  std::atomic<std::uint64_t> waits_{0};
  std::atomic<std::uint64_t> run_out_{0};
};

// A fake clock whose waits are woken `spurious` times per interval for
// nothing before the interval passes (as one full Sleep): the early wakes
// take no time, so every wait must end exactly as on FakeClockEnv.
class SpuriousWakeEnv : public FakeClockEnv {
 public:
  explicit SpuriousWakeEnv(int spurious, std::uint32_t start_tick = 0)
      : FakeClockEnv(start_tick), spurious_(spurious) {}
  bool WaitForWake(platform::WakeEvent* event, std::uint64_t seen, std::uint64_t* left_us) override {
    if (++wakes_in_interval_ <= spurious_) {
      early_wakes_.fetch_add(1);
      return true;
    }
    wakes_in_interval_ = 0;
    return FakeClockEnv::WaitForWake(event, seen, left_us);
  }
  std::uint64_t early_wakes() const { return early_wakes_.load(); }

 private:
  int spurious_;
  int wakes_in_interval_ = 0;  // one waiting thread per test
  std::atomic<std::uint64_t> early_wakes_{0};
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_SUPPORT_WAKE_ENV_H_
