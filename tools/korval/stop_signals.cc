// SPDX-License-Identifier: MIT
#include "tools/korval/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>

namespace korval::tool {

namespace {

// Signals that stop the server: Ctrl-C, a polite kill (what `systemctl
// stop` sends) and a terminal that goes away.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Blocked and never taken: the failure they stand for comes back from the
// call that caused it.
constexpr int kQuietSignals[] = {SIGPIPE, SIGXFSZ};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStopSignals) sigaddset(&set, number);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  sigset_t blocked = StopSet();
  for (int number : kQuietSignals) sigaddset(&blocked, number);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  waiter_ = std::thread([this] { TakeSignals(); });
}

StopSignals::~StopSignals() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
  }
  // A signal of the set, to this thread alone, ends its sigwait.
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
}

void StopSignals::TakeSignals() {
  const sigset_t set = StopSet();
  for (;;) {
    int number = 0;
    if (sigwait(&set, &number) != 0) continue;
    std::lock_guard<std::mutex> hold(mutex_);
    if (closing_) return;
    if (!stop_) signal_ = number;
    stop_ = true;
    changed_.notify_all();
  }
}

bool StopSignals::Wait(int milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return stop_ || woken_; });
  woken_ = false;
  return stop_;
}

void StopSignals::RequestStop() {
  std::lock_guard<std::mutex> hold(mutex_);
  stop_ = true;
  changed_.notify_all();
}

void StopSignals::Wake() {
  std::lock_guard<std::mutex> hold(mutex_);
  woken_ = true;
  changed_.notify_all();
}

int StopSignals::signal_number() {
  std::lock_guard<std::mutex> hold(mutex_);
  return signal_;
}

}  // namespace korval::tool
