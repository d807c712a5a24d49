#include "platform/env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/allocation.h"
#include "support/fake_env.h"

namespace korval::platform {
namespace {

TEST(EnvTest, SleepResumesAfterASignal) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  pthread_t sleeper = pthread_self();
  std::thread interrupter([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pthread_kill(sleeper, SIGUSR1);
  });
  std::uint32_t start = Env::Default()->TickCount();
  Env::Default()->Sleep(60);
  std::uint32_t elapsed = Env::Default()->TickCount() - start;
  interrupter.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(elapsed, 59u);
}

TEST(EnvTest, TempFolderFollowsTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  std::string restore = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(Env::Default()->TempFolder(), "/var/tmp");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(Env::Default()->TempFolder(), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(Env::Default()->TempFolder(), "/tmp");
  if (saved != nullptr) setenv("TMPDIR", restore.c_str(), 1);
}

TEST(EnvTest, FakeClockAdvancesOnSleepAndWrapsLikeA32BitTick) {
  korval::testing::FakeClockEnv clock(0xFFFFFFF0u);
  ScopedEnv scoped(&clock);
  std::uint32_t start = TickCount();
  Sleep(0x20);
  EXPECT_EQ(TickCount(), 0x10u);
  EXPECT_EQ(static_cast<std::uint32_t>(TickCount() - start), 0x20u);
}

TEST(EnvTest, FailingAllocatorFailsTheChosenAllocationsAndRestores) {
  korval::testing::FailingAllocEnv failing;
  {
    ScopedEnv scoped(&failing);
    failing.FailNth(2);
    UniqueBlock<> first = AllocateBlock(16);
    UniqueBlock<> second = AllocateBlock(16);
    UniqueBlock<> third = AllocateBlock(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    failing.FailNth(0);
    failing.FailAtLeast(1000);
    EXPECT_EQ(AllocateBlock(1000), nullptr);
    EXPECT_NE(AllocateBlock(999), nullptr);
  }
  EXPECT_EQ(CurrentEnv(), Env::Default());
}

TEST(EnvTest, AllocateBlockRefusesAnOverflowingCount) {
  EXPECT_EQ(AllocateBlock<std::uint64_t>(SIZE_MAX / 4), nullptr);
}

}  // namespace
}  // namespace korval::platform
