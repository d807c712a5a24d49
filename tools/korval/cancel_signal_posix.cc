// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "tools/korval/cancel_signal.h"

namespace korval::tool {

namespace {

// Signals that cancel, as Ctrl-C does: a terminal that goes away (SIGHUP)
// or a polite kill (SIGTERM) must not leave temporary files behind.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals that are ignored while the tool runs, so that the failure they
// stand for comes back from the call as an error the tool reports and
// cleans up after: a file past `ulimit -f` (EFBIG) and a closed pipe
// (EPIPE).
constexpr int kIgnoredSignals[] = {SIGXFSZ, SIGPIPE};

int g_pipe[2] = {-1, -1};

constexpr char kSignalled = 1;
constexpr char kWoken = 0;

void OnSignal(int) {
  int saved = errno;
  char byte = kSignalled;
  // A full pipe already holds a pending cancel; losing this byte is fine.
  ssize_t ignored = write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

CancelSignal::CancelSignal() {
  if (g_pipe[0] >= 0) {
    // Installed by an earlier object: start from an empty pipe.
    char bytes[64];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    return;
  }
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kCancelSignals) sigaction(number, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int number : kIgnoredSignals) sigaction(number, &ignore, nullptr);
}

// The handlers and the pipe stay for the rest of the process. Restoring the
// default actions here would let a signal that arrives between the summary
// and the exit kill a run whose work is all done, and report it as killed;
// left in place, such a late signal only writes a byte nobody reads.
CancelSignal::~CancelSignal() = default;

bool CancelSignal::Wait(int milliseconds) {
  if (received_) return true;
  if (g_pipe[0] < 0) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
    return false;
  }
  struct pollfd ready = {g_pipe[0], POLLIN, 0};
  if (poll(&ready, 1, milliseconds) > 0) {
    char bytes[16];
    ssize_t got = 0;
    while ((got = read(g_pipe[0], bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == kSignalled) received_ = true;
      }
    }
  }
  return received_;
}

void CancelSignal::Wake() {
  if (g_pipe[1] < 0) return;
  char byte = kWoken;
  // A full pipe wakes the wait already.
  ssize_t ignored = write(g_pipe[1], &byte, 1);
  (void)ignored;
}

}  // namespace korval::tool
