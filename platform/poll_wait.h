// SPDX-License-Identifier: MIT
// The poll interval of a waiting call, ended early by a WakeEvent.
//
// A waiting call checks its condition, then waits out one interval here;
// whenever the event wakes it, the condition is checked again, and when it
// still does not hold the call goes back to waiting for the rest of that
// same interval. So a waiter resumes as soon as its condition holds, while
// the number of whole intervals that pass without it (what time-outs
// count) stays what it was with plain sleeps.
#ifndef KORVAL_PLATFORM_POLL_WAIT_H_
#define KORVAL_PLATFORM_POLL_WAIT_H_

#include <cstdint>

#include "platform/env.h"
#include "platform/wake_event.h"

namespace korval::platform {

// The count to hand to WaitOneInterval, read before the condition is
// checked; 0 without an event.
inline std::uint64_t WakeCount(const WakeEvent* event) { return event != nullptr ? event->Count() : 0; }

// Waits one interval of `milliseconds` on `event` (may be null: a plain
// sleep). `*seen` is the event's count read before the caller last checked
// its condition. After each early wake it reads the count again and calls
// `check()`, which tests the condition (and acts on it, in the same hold
// of the caller's lock) and returns true when the wait is over. Returns
// true when `check()` ended the interval, false when the whole interval
// passed.
template <typename Check>
bool WaitOneInterval(WakeEvent* event, std::uint32_t milliseconds, std::uint64_t* seen, Check check) {
  Env* env = CurrentEnv();
  std::uint64_t left_us = std::uint64_t{milliseconds} * 1000u;
  for (;;) {
    if (!env->WaitForWake(event, *seen, &left_us)) return false;
    *seen = WakeCount(event);
    if (check()) return true;
    if (left_us == 0) return false;
  }
}

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_POLL_WAIT_H_
