// SPDX-License-Identifier: MIT
#include "sim/scan_signal.h"

namespace korval::sim {

// Counts announcements under a mutex and wakes sleepers through a condition variable.
std::uint64_t ScanSignal::Generation() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return generation_;
}

void ScanSignal::Announce() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

void ScanSignal::WaitPast(std::uint64_t seen, std::chrono::milliseconds interval) const {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate is tested before sleeping, so an announcement since `seen` returns at once.
  changed_.wait_for(hold, interval, [&] { return generation_ != seen; });
}

ScanSignal& ScanEvents() {
  static ScanSignal signal;
  return signal;
}

}  // namespace korval::sim
