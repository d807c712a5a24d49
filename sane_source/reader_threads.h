// SPDX-License-Identifier: MIT
// The threads a SANE backend starts in sane_start to produce a frame (its
// reader), and a wait until stopping them is safe.
//
// Some backends (SANE's test backend) stop their reader, in sane_cancel
// and at a frame's end, with an asynchronous thread cancel and then join
// it. A thread cancelled so while it is starting, leaving, or inside the C
// library can leave one of the library's locks held, and that thread, the
// join, or every later new thread or dlclose then waits forever. A reader
// that has ended, or that sleeps in a system call (a write to its full
// pipe, a read from the device) other than a lock's wait, holds no such
// lock and is cancelled safely: so the page source calls what cancels the
// reader only once each reader is in one of those two states.
//
// A reader is told from the process's other threads by its name: the
// thread that calls sane_start is named kReaderName for the call, and a new
// thread takes its creator's name (the backend's reader shows so in stacks,
// too); threads other threads start meanwhile have their creators' names.
#ifndef KORVAL_SANE_SOURCE_READER_THREADS_H_
#define KORVAL_SANE_SOURCE_READER_THREADS_H_

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace korval::sane_source {

constexpr const char* kReaderName = "sane-reader";

class ReaderThreads {
 public:
  // Around sane_start, on the thread that calls it: names the thread
  // kReaderName until AfterStart, which gives it its own name back and
  // finds the readers the call started.
  void BeforeStart();
  void AfterStart();
  // Waits up to `bound` until every reader has ended or sleeps in a system
  // call;
  // the ended ones are forgotten. True when they all are so in time.
  bool Settle(std::chrono::milliseconds bound);

 private:
  std::mutex mutex_;
  std::vector<pid_t> before_;  // threads of kReaderName before the start
  std::string own_name_;       // of the thread that starts the frame
  std::vector<pid_t> readers_;
};

// A thread of this process: ended, asleep in a system call other than a
// lock's wait (futex), or busy (running, or waiting for a lock), from
// /proc/self/task.
enum class ThreadState { kEnded, kAsleep, kBusy };
ThreadState StateOfThread(pid_t tid);

}  // namespace korval::sane_source

#endif  // KORVAL_SANE_SOURCE_READER_THREADS_H_
