// SPDX-License-Identifier: MIT
// Cancel requests that may come from a signal handler. Request() only
// bumps an atomic counter and writes one byte into a pipe (both
// async-signal-safe); a thread of the backend waits on the pipe and runs
// the action, which takes the library's locks and so cannot run in a
// handler. WaitHandled lets the front end's thread make sure every request
// made so far has been acted on before it starts the next scan.
#ifndef KORVAL_SANE_CANCEL_WATCH_H_
#define KORVAL_SANE_CANCEL_WATCH_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace korval::sane {

class CancelWatch {
 public:
  // `action` runs on the watching thread once per burst of requests.
  explicit CancelWatch(std::function<void()> action);
  // Stops and joins the watching thread.
  ~CancelWatch();
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

  // False when the pipe or the thread could not be created.
  bool ok() const { return thread_.joinable(); }

  // Async-signal-safe.
  void Request();
  // How many requests were made so far.
  std::uint32_t Requests() const { return requested_.load(); }
  // Waits until every request made so far has been acted on.
  void WaitHandled();

 private:
  void Watch();

  std::function<void()> action_;
  int pipe_[2] = {-1, -1};
  std::atomic<std::uint32_t> requested_{0};
  std::atomic<std::uint32_t> handled_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable handled_changed_;
  std::thread thread_;
};

}  // namespace korval::sane

#endif  // KORVAL_SANE_CANCEL_WATCH_H_
