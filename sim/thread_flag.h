// SPDX-License-Identifier: MIT
// A worker thread flag of g_ImageDB raised for the life of a scope, so that
// a controlling thread can wait for its workers with WaitThreadFlag after a
// cancel or a failure.
#ifndef KORVAL_SIM_THREAD_FLAG_H_
#define KORVAL_SIM_THREAD_FLAG_H_

#include <korval/image_db.h>

namespace korval::sim {

class ThreadFlag {
 public:
  explicit ThreadFlag(unsigned char selector) : selector_(selector) { g_ImageDB.SetThreadFlag(selector_, 1); }
  ~ThreadFlag() { g_ImageDB.SetThreadFlag(selector_, 0); }
  ThreadFlag(const ThreadFlag&) = delete;
  ThreadFlag& operator=(const ThreadFlag&) = delete;

 private:
  unsigned char selector_;
};

}  // namespace korval::sim

#endif  // KORVAL_SIM_THREAD_FLAG_H_
