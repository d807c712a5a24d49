// SPDX-License-Identifier: MIT
#include "platform/wake_event.h"

namespace korval::platform {

// Both sides use sequentially consistent operations: either Notify sees the
// waiter counted, or the waiter sees the new count. When Notify sees a
// waiter it passes through the mutex before it signals, so a waiter that
// has checked the count under the mutex is already blocked and gets the
// signal.
void WakeEvent::Notify() {
  count_.fetch_add(1);
  if (waiters_.load() == 0) return;
  { std::lock_guard<std::mutex> hold(mutex_); }
  changed_.notify_all();
}

bool WakeEvent::WaitUntil(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  waiters_.fetch_add(1);
  bool changed;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    changed = changed_.wait_until(hold, deadline, [&] { return count_.load() != seen; });
  }
  waiters_.fetch_sub(1);
  return changed;
}

}  // namespace korval::platform
