// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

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
struct sigaction g_previous[3];
struct sigaction g_previous_ignored[2];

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
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &action, &g_previous[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i) {
    sigaction(kIgnoredSignals[i], &ignore, &g_previous_ignored[i]);
  }
}

CancelSignal::~CancelSignal() {
  if (g_pipe[0] < 0) return;
  for (std::size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &g_previous[i], nullptr);
  for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i) {
    sigaction(kIgnoredSignals[i], &g_previous_ignored[i], nullptr);
  }
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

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
