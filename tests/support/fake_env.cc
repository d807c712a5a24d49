// SPDX-License-Identifier: MIT
#include "support/fake_env.h"

#include <thread>

namespace korval::testing {

FakeClockEnv::FakeClockEnv(std::uint32_t start_tick) : EnvWrapper(platform::Env::Default()), tick_(start_tick) {}

void FakeClockEnv::Sleep(std::uint32_t milliseconds) {
  // The tick is 32 bits wide and wraps like a real one, while the slept total is 64 bits wide and
  // keeps counting.
  tick_.fetch_add(milliseconds);
  slept_.fetch_add(milliseconds);
  sleep_calls_.fetch_add(1);
  std::this_thread::yield();
}

FailingAllocEnv::FailingAllocEnv() : EnvWrapper(platform::Env::Default()) {}

void* FailingAllocEnv::Allocate(std::size_t bytes) {
  // The old count plus one makes the first allocation number 1; failed allocations are counted
  // too.
  std::uint64_t index = count_.fetch_add(1) + 1;
  std::uint64_t nth = fail_nth_.load();
  std::uint64_t from = fail_from_.load();
  std::size_t at_least = fail_at_least_.load();
  if ((nth != 0 && index == nth) || (from != 0 && index >= from) || (at_least != 0 && bytes >= at_least)) {
    failures_.fetch_add(1);
    return nullptr;
  }
  return EnvWrapper::Allocate(bytes);
}

void FailingAllocEnv::FailNth(std::uint64_t n) {
  // Counting restarts, so FailNth(2) lets one allocation through, fails the next and passes later
  // ones. A FailFrom still armed is measured from this restart as well.
  count_.store(0);
  fail_nth_.store(n);
}

void FailingAllocEnv::FailFrom(std::uint64_t n) {
  count_.store(0);
  fail_from_.store(n);
}

}  // namespace korval::testing
