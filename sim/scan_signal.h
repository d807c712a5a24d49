// SPDX-License-Identifier: MIT
// Wake-ups for the waits on the simulated scanner. The scanning thread
// announces every batch it writes, every page it queues and its end; a
// cancel and a page delivered or closed announce themselves too. A waiter
// reads the generation before it looks at what it waits for and then
// sleeps until the generation moves on, so a change between the look and
// the sleep is never missed.
//
// The waits still look again after their poll interval when nothing is
// announced: the library's error and cancel flags may be set by modules
// that do not announce (a failed allocation, another front end's cancel),
// and those stay seen within one interval as before.
//
// Any thread may announce or wait.
#ifndef KORVAL_SIM_SCAN_SIGNAL_H_
#define KORVAL_SIM_SCAN_SIGNAL_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korval::sim {

class ScanSignal {
 public:
  // The count of announcements so far.
  std::uint64_t Generation() const;
  // Something a waiter may wait for changed: wakes every waiter.
  void Announce();
  // Sleeps until an announcement after `seen` (a Generation() value), or
  // until `interval` has passed. Returns at once when one came already.
  void WaitPast(std::uint64_t seen, std::chrono::milliseconds interval) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

// The process's one signal: g_ImageDB, which it stands beside, is one too.
ScanSignal& ScanEvents();

// Waits until `ready()` is true, looking again at every announcement and
// at least every `interval`; false once `blocked()` is true first.
template <typename Ready, typename Blocked>
bool WaitAnnounced(Ready ready, Blocked blocked, std::chrono::milliseconds interval) {
  for (;;) {
    const std::uint64_t seen = ScanEvents().Generation();
    if (ready()) return true;
    if (blocked()) return false;
    ScanEvents().WaitPast(seen, interval);
  }
}

}  // namespace korval::sim

#endif  // KORVAL_SIM_SCAN_SIGNAL_H_
