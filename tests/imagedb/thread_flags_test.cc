// SPDX-License-Identifier: MIT
// Worker thread flags and the wait for them, on a clock that advances
// instantly.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <functional>

#include "imagedb/image_db_testing.h"
#include "platform/env.h"
#include "support/fake_env.h"

namespace korval::testing {
namespace {

// A fake clock that runs a hook after every sleep, to change state at a
// chosen time without a second thread.
class HookedClockEnv : public FakeClockEnv {
 public:
  explicit HookedClockEnv(std::uint32_t start) : FakeClockEnv(start), start_(start) {}
  void Sleep(std::uint32_t milliseconds) override {
    FakeClockEnv::Sleep(milliseconds);
    if (hook_) hook_(TickCount() - start_);
  }
  std::function<void(std::uint32_t elapsed)> hook_;

 private:
  std::uint32_t start_;
};

struct WaitCase {
  const char* name;
  std::uint32_t start_tick;
  unsigned char selector;
  KULONG limit;
  std::uint32_t lowered_at;  // elapsed ms when the flag goes down; 0: never
  KULONG expected;
  std::uint64_t sleeps;
};

class WaitThreadFlagTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitThreadFlagTest, PollsEveryHundredMilliseconds) {
  const WaitCase& c = GetParam();
  auto db = NewImageDB();
  HookedClockEnv clock(c.start_tick);
  platform::ScopedEnv env(&clock);
  if (c.selector != 0) {
    ASSERT_EQ(db->SetThreadFlag(c.selector, 1), 0u);
  }
  clock.hook_ = [&](std::uint32_t elapsed) {
    if (c.lowered_at != 0 && elapsed >= c.lowered_at) db->SetThreadFlag(c.selector, 0);
  };
  EXPECT_EQ(db->WaitThreadFlag(c.limit), c.expected);
  EXPECT_EQ(clock.sleep_calls(), c.sleeps);
  EXPECT_EQ(db->GetErrorMessage(), c.expected);  // a time-out is stored
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitThreadFlagTest,
    ::testing::Values(WaitCase{"AllDownReturnsAtOnce", 0, 0, 0, 0, 0, 0},
                      WaitCase{"TimeOutAtFirstPollPastLimit", 1000, 2, 250, 0, IDB_ERR_THREAD_WAIT_TIMEOUT, 3},
                      WaitCase{"ZeroLimitStillSleepsOnce", 1000, 4, 0, 0, IDB_ERR_THREAD_WAIT_TIMEOUT, 1},
                      WaitCase{"LoweredFlagEndsTheWait", 1000, 3, 1000, 150, 0, 2},
                      WaitCase{"TickWrapIsHarmless", 0xFFFFFFF0u, 2, 250, 0, IDB_ERR_THREAD_WAIT_TIMEOUT, 3}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ThreadFlagTest, OnlySelectorsTwoThreeAndFourExist) {
  auto db = NewImageDB();
  for (unsigned char selector : {0, 1, 5, 255}) {
    EXPECT_EQ(db->SetThreadFlag(selector, 1), IDB_ERR_BAD_SELECTOR) << int{selector};
    EXPECT_EQ(db->GetErrorMessage(), IDB_ERR_BAD_SELECTOR);
    db->ResetErrorMessage();
  }
  EXPECT_EQ(db->WaitThreadFlag(0), 0u);  // nothing was raised
  for (unsigned char selector : {2, 3, 4}) {
    EXPECT_EQ(db->SetThreadFlag(selector, 7), 0u);
    db->ClearThreadFlag();
  }
  EXPECT_EQ(db->WaitThreadFlag(0), 0u);
}

TEST(ThreadFlagTest, FlagsWorkWhileBlockedAndResetCancelLowersThem) {
  auto db = NewImageDB();
  FakeClockEnv clock;
  platform::ScopedEnv env(&clock);
  db->SetCancelFlag();
  ASSERT_EQ(db->SetThreadFlag(2, 1), 0u);
  db->ResetErrorMessage();  // leaves the thread flags
  EXPECT_EQ(db->WaitThreadFlag(0), IDB_ERR_THREAD_WAIT_TIMEOUT);
  db->ResetCancelFlag();  // clears the stored time-out and lowers the flags
  EXPECT_EQ(db->IsBlockOut(), 0);
  std::uint64_t sleeps = clock.sleep_calls();
  EXPECT_EQ(db->WaitThreadFlag(0), 0u);
  EXPECT_EQ(clock.sleep_calls(), sleeps);
}

}  // namespace
}  // namespace korval::testing
