// SPDX-License-Identifier: MIT
// The poll interval that a WakeEvent ends early: what is checked when, how
// much of the interval is left after a wake, and that no wake is lost.
#include "platform/poll_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/wake_event.h"
#include "support/fake_env.h"
#include "support/wake_env.h"

namespace korval::platform {
namespace {

using korval::testing::FakeClockEnv;
using korval::testing::StretchedWaitEnv;

// Answers each WaitForWake from a script: woken with so many microseconds
// left, or not woken. Records the time left that each call was given.
class ScriptedWakeEnv : public EnvWrapper {
 public:
  struct Step {
    bool woken;
    std::uint64_t left_after_us;
  };
  explicit ScriptedWakeEnv(std::vector<Step> script) : EnvWrapper(Env::Default()), script_(std::move(script)) {}
  bool WaitForWake(WakeEvent*, std::uint64_t, std::uint64_t* left_us) override {
    given_.push_back(*left_us);
    Step step = calls_ < script_.size() ? script_[calls_] : Step{false, 0};
    ++calls_;
    *left_us = step.left_after_us;
    return step.woken;
  }
  const std::vector<std::uint64_t>& given() const { return given_; }

 private:
  std::vector<Step> script_;
  std::size_t calls_ = 0;
  std::vector<std::uint64_t> given_;
};

struct IntervalCase {
  const char* name;
  std::vector<ScriptedWakeEnv::Step> script;
  std::vector<bool> checks;  // what check() answers, in turn
  bool ended_by_check;
  std::vector<std::uint64_t> given;  // the time left handed to each wait
  std::size_t checks_made;
};

class WaitOneIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(WaitOneIntervalTest, ChecksAfterEachWakeAndWaitsOutTheRest) {
  const IntervalCase& c = GetParam();
  ScriptedWakeEnv env(c.script);
  ScopedEnv scoped(&env);
  WakeEvent event;
  std::uint64_t seen = 0;
  std::size_t checks = 0;
  bool ended = WaitOneInterval(&event, 20, &seen, [&] { return c.checks[checks++]; });
  EXPECT_EQ(ended, c.ended_by_check);
  EXPECT_EQ(checks, c.checks_made);
  EXPECT_EQ(env.given(), c.given);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitOneIntervalTest,
    ::testing::Values(
        IntervalCase{"NoWakeIsOneWholeInterval", {{false, 0}}, {}, false, {20000}, 0},
        IntervalCase{"WakeWhoseConditionHoldsEndsIt", {{true, 15000}}, {true}, true, {20000}, 1},
        IntervalCase{"WakeWhoseConditionFailsWaitsTheRest",
                     {{true, 15000}, {true, 4000}, {false, 0}},
                     {false, false},
                     false,
                     {20000, 15000, 4000},
                     2},
        IntervalCase{"WakeAtTheEndOfTheIntervalChecksOnceMore", {{true, 0}}, {false}, false, {20000}, 1},
        IntervalCase{"ConditionHoldingOnALaterWake", {{true, 9000}, {true, 1000}}, {false, true}, true,
                     {20000, 9000}, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WaitOneIntervalTest, OnAFakeClockEachIntervalIsOneSleep) {
  FakeClockEnv clock;
  ScopedEnv scoped(&clock);
  WakeEvent event;
  std::uint64_t seen = event.Count();
  event.Notify();  // a wrapped Env cannot be woken: the clock drives the wait
  EXPECT_FALSE(WaitOneInterval(&event, 50, &seen, [] { return true; }));
  EXPECT_FALSE(WaitOneInterval(nullptr, 30, &seen, [] { return true; }));
  EXPECT_EQ(clock.sleep_calls(), 2u);
  EXPECT_EQ(clock.slept(), 80u);
}

TEST(WaitOneIntervalTest, ANotifyBeforeTheWaitBeginsIsNotLost) {
  WakeEvent event;
  std::uint64_t seen = event.Count();
  event.Notify();  // after the count was read, before the wait
  StretchedWaitEnv env;
  ScopedEnv scoped(&env);
  EXPECT_TRUE(WaitOneInterval(&event, 20, &seen, [] { return true; }));
  EXPECT_EQ(env.run_out(), 0u);
  EXPECT_EQ(seen, event.Count());
}

// Many short waits racing the threads that satisfy them: each waiter waits
// for a counter to pass a mark that a notifier moves; with intervals
// stretched to 20 s a single lost wake-up shows as an interval run out.
TEST(WakeEventRaceTest, ManyShortWaitsRacingNotifiersLoseNoWake) {
  constexpr int kWaiters = 3;
  constexpr int kNotifiers = 2;
  constexpr std::uint64_t kSteps = 3000;
  StretchedWaitEnv env;
  ScopedEnv scoped(&env);
  WakeEvent event;
  std::atomic<std::uint64_t> progress{0};
  std::atomic<int> waiting{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWaiters; ++w) {
    threads.emplace_back([&] {
      for (std::uint64_t mark = 1; mark <= kSteps * kNotifiers; ++mark) {
        std::uint64_t seen = event.Count();
        if (progress.load() >= mark) continue;
        waiting.fetch_add(1);
        while (!WaitOneInterval(&event, 20, &seen, [&] { return progress.load() >= mark; })) {
          seen = event.Count();
          if (progress.load() >= mark) break;
        }
        waiting.fetch_sub(1);
      }
    });
  }
  for (int n = 0; n < kNotifiers; ++n) {
    threads.emplace_back([&] {
      for (std::uint64_t i = 0; i < kSteps; ++i) {
        // Now and then let a waiter get into its wait first.
        if (i % 16 == 0) {
          while (waiting.load() == 0 && progress.load() < kSteps * kNotifiers - 1) std::this_thread::yield();
        }
        progress.fetch_add(1);
        event.Notify();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(progress.load(), kSteps * kNotifiers);
  EXPECT_EQ(env.run_out(), 0u);
  EXPECT_GT(env.waits(), 0u);
}

}  // namespace
}  // namespace korval::platform
