// Ctrl-C, SIGTERM and SIGHUP for the scan tool. The signal handler only writes one byte to a
// pipe (async-signal-safe); the controlling thread waits on the pipe and
// makes the library call, which takes locks and so cannot run in a handler.
#ifndef KORVAL_TOOLS_KORVAL_CANCEL_SIGNAL_H_
#define KORVAL_TOOLS_KORVAL_CANCEL_SIGNAL_H_

namespace korval::tool {

class CancelSignal {
 public:
  // Installs the SIGINT, SIGTERM and SIGHUP handlers and ignores SIGXFSZ
  // and SIGPIPE; the destructor restores what was there before.
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Waits up to `milliseconds` for a signal; true once one has arrived.
  bool Wait(int milliseconds);

 private:
  bool received_ = false;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_CANCEL_SIGNAL_H_
