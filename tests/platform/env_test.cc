// SPDX-License-Identifier: MIT
#include "platform/env.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "platform/allocation.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

namespace korval::platform {
namespace {

// Runs the platform layer against the real system for sleeping, renaming, the temporary folder and
// opening files, and against test doubles for the clock and for failing allocations. The real
// cases go through Env::Default(); a double is put in place by ScopedEnv, and the free functions
// TickCount, Sleep and AllocateBlock then reach it until that scope ends. Tests that change
// process-wide state, such as a signal handler or TMPDIR, put it back afterwards.
TEST(EnvTest, SleepResumesAfterASignal) {
  struct sigaction action {};
  // An empty handler is enough: without one SIGUSR1 would end the process, with one it merely
  // interrupts the blocking sleep.
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  pthread_t sleeper = pthread_self();
  // Waits 10 ms so that the signal is likely to arrive while the main thread is inside its 60 ms
  // sleep.
  std::thread interrupter([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pthread_kill(sleeper, SIGUSR1);
  });
  std::uint32_t start = Env::Default()->TickCount();
  Env::Default()->Sleep(60);
  std::uint32_t elapsed = Env::Default()->TickCount() - start;
  // Joined before the old handler returns, so that the signal cannot arrive under the default
  // action.
  interrupter.join();
  sigaction(SIGUSR1, &old, nullptr);
  // A sleep cut short by the signal would measure about 10. The limit is 59 and not 60 to allow
  // for rounding between two millisecond ticks.
  EXPECT_GE(elapsed, 59u);
}

// RenamePath over what may be at the target: a file or link is replaced
// (the link itself, not what it names) and nothing else is left; a folder
// is refused and both entries stay as they were.
struct RenameCase {
  const char* name;
  int at_target;  // 0 nothing, 1 a file, 2 a link to a file, 3 a folder
  // The return value expected from RenamePath; it also picks which set of checks runs.
  bool replaced;
};

class RenamePathTest : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenamePathTest, ReplacesFilesAndLinksOnly) {
  const RenameCase& c = GetParam();
  korval::testing::TempDir dir;
  std::string from = dir.File(".new");
  std::string to = dir.File("page");
  std::string other = dir.File("other");
  ASSERT_TRUE(korval::testing::WriteFileBytes(from, "new bytes"));
  ASSERT_TRUE(korval::testing::WriteFileBytes(other, "other"));
  if (c.at_target == 1) {
    ASSERT_TRUE(korval::testing::WriteFileBytes(to, "old"));
  } else if (c.at_target == 2) {
    ASSERT_EQ(::symlink(other.c_str(), to.c_str()), 0);
  } else if (c.at_target == 3) {
    ASSERT_EQ(::mkdir(to.c_str(), 0700), 0);
  }
  EXPECT_EQ(Env::Default()->RenamePath(from, to), c.replaced);
  // With a link at the target, this would fail if the new bytes had been written through it.
  EXPECT_EQ(korval::testing::ReadFileBytes(other), "other");
  if (c.replaced) {
    EXPECT_EQ(korval::testing::ReadFileBytes(to), "new bytes");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"other", "page"}));
    EXPECT_FALSE(Env::Default()->IsSpecialFile(to));
  } else {
    EXPECT_EQ(korval::testing::ReadFileBytes(from), "new bytes");
    EXPECT_TRUE(Env::Default()->IsSpecialFile(to));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{".new", "other", "page"}));
    ::rmdir(to.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenamePathTest,
                         ::testing::Values(RenameCase{"NewName", 0, true}, RenameCase{"OverAFile", 1, true},
                                           RenameCase{"OverALink", 2, true}, RenameCase{"OverAFolder", 3, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(EnvTest, TempFolderFollowsTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  // A copy is needed because the setenv calls below may invalidate the pointer from getenv.
  std::string restore = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(Env::Default()->TempFolder(), "/var/tmp");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(Env::Default()->TempFolder(), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(Env::Default()->TempFolder(), "/tmp");
  // If TMPDIR was not set at the start, the unsetenv above has already restored that state.
  if (saved != nullptr) setenv("TMPDIR", restore.c_str(), 1);
}

TEST(EnvTest, FakeClockAdvancesOnSleepAndWrapsLikeA32BitTick) {
  korval::testing::FakeClockEnv clock(0xFFFFFFF0u);
  ScopedEnv scoped(&clock);
  std::uint32_t start = TickCount();
  // 0xFFFFFFF0 plus 0x20 is 0x100000010, which leaves 0x10 in 32 bits. Unsigned subtraction wraps
  // the same way, so the elapsed time below is still 0x20.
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
    // Switches off the rule by position, so that the next two results depend on size alone: 1000
    // fails and 999 passes.
    failing.FailNth(0);
    failing.FailAtLeast(1000);
    EXPECT_EQ(AllocateBlock(1000), nullptr);
    EXPECT_NE(AllocateBlock(999), nullptr);
  }
  EXPECT_EQ(CurrentEnv(), Env::Default());
}

// Only regular files open for reading; a file reached through a link
// opens and reads as usual. (That a FIFO without a writer is refused at
// once is shown by the loaders' tests; here the FIFO has a writer, so that
// an open that waited could not hang this test.)
TEST(EnvTest, OpenReadableTakesRegularFilesOnly) {
  korval::testing::TempDir dir;
  ASSERT_TRUE(korval::testing::WriteFileBytes(dir.File("file"), "bytes"));
  ASSERT_EQ(::symlink(dir.File("file").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0666), 0);
  // Opening for both reading and writing returns without waiting for another end on Linux, and
  // keeps a writer present through the loop.
  int writer = ::open(dir.File("fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  struct Case {
    std::string path;
    FileStatus status;
  };
  const Case cases[] = {
      {dir.File("file"), FileStatus::kOk},         {dir.File("link"), FileStatus::kOk},
      {dir.File("fifo"), FileStatus::kNotRegular}, {dir.path(), FileStatus::kNotRegular},
      {"/dev/null", FileStatus::kNotRegular},      {dir.File("missing"), FileStatus::kNotFound},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ReadableFile> file;
    EXPECT_EQ(Env::Default()->OpenReadable(c.path, &file), c.status) << c.path;
    EXPECT_EQ(file != nullptr, c.status == FileStatus::kOk) << c.path;
    if (file && c.status == FileStatus::kOk) {
      char bytes[8] = {};
      std::size_t got = 0;
      EXPECT_TRUE(file->Read(bytes, sizeof bytes, &got));
      EXPECT_EQ(std::string(bytes, got), "bytes");
    }
  }
  ::close(writer);
}

TEST(EnvTest, AllocateBlockRefusesAnOverflowingCount) {
  // With a 64-bit size_t this asks for 2^62 - 1 elements of 8 bytes, or 2^65 - 8 bytes, which no
  // size_t can hold.
  EXPECT_EQ(AllocateBlock<std::uint64_t>(SIZE_MAX / 4), nullptr);
}

}  // namespace
}  // namespace korval::platform
