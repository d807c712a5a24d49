// SPDX-License-Identifier: MIT
// SIGTERM, SIGINT and SIGHUP for `korval serve`, taken so that no library
// the process loads can take them over. SANE backends (the test backend
// among them) install handlers of their own or set dispositions back to
// the default while they scan; a handler-based scheme then loses the
// signal, and the process dies with its folder left behind. Here the
// signals are blocked in every thread (the mask is set before any thread
// starts, and threads inherit it) and one thread takes them with sigwait,
// which works whatever disposition a library sets. SIGPIPE and SIGXFSZ
// are blocked too, so a write to a closed socket or past `ulimit -f`
// comes back as EPIPE or EFBIG instead of ending the process.
#ifndef KORVAL_TOOLS_KORVAL_STOP_SIGNALS_H_
#define KORVAL_TOOLS_KORVAL_STOP_SIGNALS_H_

#include <condition_variable>
#include <mutex>
#include <thread>

namespace korval::tool {

class StopSignals {
 public:
  // Blocks the signals in the calling thread: make it before any other
  // thread of the process starts (a library's too), so that all inherit
  // the mask.
  StopSignals();
  // Ends the waiting thread; the signals stay blocked, so one that arrives
  // on the way out cannot turn a clean stop into a killed process.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `milliseconds`; true once a stop was asked for (a signal or
  // RequestStop). A Wake ends the wait early.
  bool Wait(int milliseconds);
  // Asks for a stop as a signal does (the supervisor has gone).
  void RequestStop();
  // Ends a Wait in progress early.
  void Wake();
  // The signal that asked for the stop, 0 for none or RequestStop.
  int signal_number();

 private:
  void TakeSignals();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool woken_ = false;
  bool closing_ = false;
  int signal_ = 0;
  std::thread waiter_;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_STOP_SIGNALS_H_
