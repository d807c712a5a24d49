// SPDX-License-Identifier: MIT
// ReaderThreads: a thread started like a backend's reader is found, and a
// wait for it ends once it has ended or sleeps in a system call (its pipe
// full), not while it runs or waits for a lock; a thread that another thread
// starts meanwhile is no reader.
#include "sane_source/reader_threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korval::sane_source {
namespace {

using std::chrono::milliseconds;

// Writes into a pipe nobody reads until it is full, then sleeps in write.
struct FullPipe {
  int ends[2] = {-1, -1};
  FullPipe() {
    signal(SIGPIPE, SIG_IGN);  // the write that ends it fails instead
    EXPECT_EQ(pipe(ends), 0);
  }
  ~FullPipe() {
    close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
  }
  void Fill() {
    const std::vector<char> chunk(4096, 'x');
    while (write(ends[1], chunk.data(), chunk.size()) > 0) {
    }
  }
  // Lets the writer finish: its write fails once the read end is gone.
  void Drain() {
    close(ends[0]);
    ends[0] = -1;
  }
};

TEST(ReaderThreadsTest, AReaderAsleepInAFullPipesWriteIsSettled) {
  FullPipe pipe_end;
  ReaderThreads readers;
  readers.BeforeStart();
  std::thread reader([&] { pipe_end.Fill(); });
  readers.AfterStart();
  EXPECT_TRUE(readers.Settle(milliseconds(30000)));
  pipe_end.Drain();
  reader.join();
}

TEST(ReaderThreadsTest, AReaderThatEndedIsSettledAndForgotten) {
  ReaderThreads readers;
  readers.BeforeStart();
  std::atomic<pid_t> tid{0};
  std::thread reader([&] { tid = gettid(); });
  readers.AfterStart();
  reader.join();
  EXPECT_EQ(StateOfThread(tid), ThreadState::kEnded);
  EXPECT_TRUE(readers.Settle(milliseconds(30000)));
}

TEST(ReaderThreadsTest, AReaderThatRunsOrWaitsForALockIsNotSettled) {
  std::mutex lock;
  std::atomic<bool> stop{false};
  for (bool spins : {true, false}) {
    SCOPED_TRACE(spins ? "running" : "waiting for a lock");
    std::unique_lock<std::mutex> held(lock);
    ReaderThreads readers;
    readers.BeforeStart();
    std::thread reader([&] {
      if (spins) {
        while (!stop) {
        }
      } else {
        std::lock_guard<std::mutex> wait(lock);
      }
    });
    readers.AfterStart();
    EXPECT_FALSE(readers.Settle(milliseconds(200)));
    stop = true;
    held.unlock();
    reader.join();
    EXPECT_TRUE(readers.Settle(milliseconds(30000)));
    stop = false;
  }
}

std::string OwnName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ReaderThreadsTest, AThreadAnotherThreadStartsMeanwhileIsNoReader) {
  // The other thread starts a thread that never settles (it spins) while
  // this one is between BeforeStart and AfterStart, as an HTTP or
  // delivery thread of ours may.
  std::mutex lock;
  std::condition_variable changed;
  bool go = false, started = false;
  std::atomic<bool> stop{false};
  std::thread spinner;
  std::thread other([&] {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return go; });
    spinner = std::thread([&] {
      while (!stop) {
      }
    });
    started = true;
    changed.notify_all();
  });
  const std::string before = OwnName();
  ReaderThreads readers;
  readers.BeforeStart();
  EXPECT_EQ(OwnName(), kReaderName);
  {
    std::unique_lock<std::mutex> hold(lock);
    go = true;
    changed.notify_all();
    changed.wait(hold, [&] { return started; });
  }
  readers.AfterStart();
  EXPECT_EQ(OwnName(), before);
  EXPECT_TRUE(readers.Settle(milliseconds(200)));
  stop = true;
  other.join();
  spinner.join();
}

}  // namespace
}  // namespace korval::sane_source
