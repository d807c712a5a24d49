// SPDX-License-Identifier: MIT
// A fake clock that runs a test's action inside a chosen sleep, so that a
// test can change a buffer while an operation waits on it: the action runs
// in the waiting thread while it holds no lock, at an exact poll.
#ifndef KORVAL_TESTS_BUFFERS_SLEEP_HOOK_ENV_H_
#define KORVAL_TESTS_BUFFERS_SLEEP_HOOK_ENV_H_

#include <cstdint>
#include <functional>
#include <utility>

#include "support/fake_env.h"

namespace korval::testing {

class SleepHookEnv : public FakeClockEnv {
 public:
  // Called after each sleep with its number (1 for the first).
  using Hook = std::function<void(std::uint64_t call)>;

  void SetHook(Hook hook) { hook_ = std::move(hook); }
  // Runs `action` once, inside sleep number `call`.
  void AtSleep(std::uint64_t call, std::function<void()> action) {
    hook_ = [call, action = std::move(action)](std::uint64_t n) {
      if (n == call) action();
    };
  }
  void Sleep(std::uint32_t milliseconds) override {
    FakeClockEnv::Sleep(milliseconds);
    if (hook_) hook_(sleep_calls());
  }

 private:
  Hook hook_;
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_BUFFERS_SLEEP_HOOK_ENV_H_
