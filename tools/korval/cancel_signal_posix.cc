#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "tools/korval/cancel_signal.h"

namespace korval::tool {

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_previous_int;
struct sigaction g_previous_term;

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
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
}

CancelSignal::~CancelSignal() {
  if (g_pipe[0] < 0) return;
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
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
