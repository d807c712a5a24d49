// SPDX-License-Identifier: MIT
// Ctrl-C, SIGTERM and SIGHUP for the scan tool. The signal handler only writes one byte to a
// pipe (async-signal-safe); the controlling thread waits on the pipe and
// makes the library call, which takes locks and so cannot run in a handler.
// Worker threads wake the same wait (Wake) when they have news, so the
// controlling thread sees a finished scan at once.
#ifndef KORVAL_TOOLS_KORVAL_CANCEL_SIGNAL_H_
#define KORVAL_TOOLS_KORVAL_CANCEL_SIGNAL_H_

namespace korval::tool {

class CancelSignal {
 public:
  // Installs the SIGINT, SIGTERM and SIGHUP handlers and ignores SIGXFSZ
  // and SIGPIPE, once per process: they stay until the process exits, so a
  // signal on the way out cannot turn a finished run into a killed one.
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Waits up to `milliseconds` for a signal or a Wake; true once a signal
  // has arrived (a Wake alone ends the wait early with false).
  bool Wait(int milliseconds);
  // Ends a Wait in progress or the next one; any thread may call it.
  void Wake();

 private:
  bool received_ = false;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_CANCEL_SIGNAL_H_
