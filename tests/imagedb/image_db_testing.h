// SPDX-License-Identifier: MIT
// Helpers shared by the ImageDB tests.
#ifndef KORVAL_TESTS_IMAGEDB_IMAGE_DB_TESTING_H_
#define KORVAL_TESTS_IMAGEDB_IMAGE_DB_TESTING_H_

#include <korval/image_db.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace korval::testing {

// A fresh ImageDB on the heap (the object holds about half a megabyte of
// statistics tables and queue slots, too much for a thread's stack).
inline std::unique_ptr<ImageDB> NewImageDB() { return std::make_unique<ImageDB>(); }

// A thread that is joined when it goes out of scope, so that a failed
// assertion in the test body cannot leave it running.
class JoiningThread {
 public:
  template <typename Body>
  explicit JoiningThread(Body&& body) : thread_(std::forward<Body>(body)) {}
  ~JoiningThread() { Join(); }
  JoiningThread(JoiningThread&&) = default;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// A message-box callback that records its calls; one test at a time.
class CallbackLog {
 public:
  static void Reset() {
    calls_.store(0);
    last_code_.store(0);
  }
  static int Proc(KULONG code) {
    last_code_.store(code);
    calls_.fetch_add(1);
    return 1;
  }
  static int calls() { return calls_.load(); }
  static KULONG last_code() { return last_code_.load(); }

 private:
  static inline std::atomic<int> calls_{0};
  static inline std::atomic<KULONG> last_code_{0};
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_IMAGEDB_IMAGE_DB_TESTING_H_
