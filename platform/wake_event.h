// SPDX-License-Identifier: MIT
// WakeEvent: lets the side that makes progress on a shared object wake the
// threads that poll it, so a waiting call re-checks its condition at once
// instead of at the end of its poll interval.
//
// A waiter reads Count() before it checks its condition, and then waits
// (through Env::WaitForWake) until the count differs from what it read or
// the interval ends; a Notify that came after the read but before the wait
// began is therefore never lost. Notify costs two atomic operations while
// nobody waits.
//
// Thread rule: every member may be called from any thread at once. The
// event's own mutex is taken only inside Notify and WaitUntil and is never
// held while the caller runs; Notify may be called with object locks held.
#ifndef KORVAL_PLATFORM_WAKE_EVENT_H_
#define KORVAL_PLATFORM_WAKE_EVENT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korval::platform {

class WakeEvent {
 public:
  WakeEvent() = default;
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // How often the event has been notified; read it before checking the
  // condition that a wait is for.
  std::uint64_t Count() const { return count_.load(); }

  // Wakes every thread waiting on the event.
  void Notify();

  // Blocks until the count differs from `seen` or `deadline` passes; true
  // when the count changed. Called by Env implementations.
  bool WaitUntil(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

 private:
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint32_t> waiters_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_WAKE_EVENT_H_
