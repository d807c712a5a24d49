// SPDX-License-Identifier: MIT
// ReaderThreads: a thread started like a backend's reader is found, and a
// wait for it ends once it has ended or sleeps in a system call (its pipe
// full), not while it runs or waits for a lock; a thread that named itself
// otherwise is no reader.
#include "sane_source/reader_threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

TEST(ReaderThreadsTest, AThreadOfAnotherNameIsNoReader) {
  std::mutex lock;
  std::condition_variable named;
  bool renamed = false;
  std::atomic<bool> stop{false};
  ReaderThreads readers;
  readers.BeforeStart();
  std::thread other([&] {
    pthread_setname_np(pthread_self(), "korval-other");
    {
      std::lock_guard<std::mutex> hold(lock);
      renamed = true;
    }
    named.notify_all();
    while (!stop) {
    }
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    named.wait(hold, [&] { return renamed; });
  }
  readers.AfterStart();
  EXPECT_TRUE(readers.Settle(milliseconds(200)));
  stop = true;
  other.join();
}

}  // namespace
}  // namespace korval::sane_source
