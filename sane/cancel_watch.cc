// SPDX-License-Identifier: MIT
#include "sane/cancel_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korval::sane {

CancelWatch::CancelWatch(std::function<void()> action) : action_(std::move(action)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  try {
    thread_ = std::thread(&CancelWatch::Watch, this);
  } catch (const std::system_error&) {
  }
}

CancelWatch::~CancelWatch() {
  stopping_ = true;
  if (pipe_[1] >= 0) {
    char byte = 'q';
    while (write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

void CancelWatch::Request() {
  int saved = errno;  // a signal handler must leave errno as it found it
  requested_.fetch_add(1);
  if (pipe_[1] >= 0) {
    char byte = 'c';
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    while (write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  errno = saved;
}

void CancelWatch::WaitHandled() {
  if (!thread_.joinable()) return;
  std::uint32_t target = requested_.load();
  std::unique_lock<std::mutex> hold(mutex_);
  handled_changed_.wait(hold, [&] { return static_cast<std::int32_t>(handled_.load() - target) >= 0; });
}

void CancelWatch::Watch() {
  pollfd wait{pipe_[0], POLLIN, 0};
  while (!stopping_) {
    if (poll(&wait, 1, -1) < 0) continue;  // EINTR: wait again
    char bytes[64];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    std::uint32_t seen = requested_.load();
    if (seen != handled_.load()) {
      action_();
      std::lock_guard<std::mutex> hold(mutex_);
      handled_ = seen;
      handled_changed_.notify_all();
    }
  }
  // Nobody waits for requests after the stop.
  std::lock_guard<std::mutex> hold(mutex_);
  handled_ = requested_.load();
  handled_changed_.notify_all();
}

}  // namespace korval::sane
