// SPDX-License-Identifier: MIT
#include "sane/ready_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace korval::sane {

namespace {

// How long one wait for rows lasts before the watch looks at its state again.
constexpr int kWatchSliceMs = 20;

}  // namespace

ReadyPipe::ReadyPipe() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

ReadyPipe::~ReadyPipe() {
  Stop();
  for (int& end : pipe_) {
    if (end >= 0) close(end);
    end = -1;
  }
}

void ReadyPipe::SetReadable(bool readable) {
  if (readable == readable_) return;
  unsigned char byte = 1;
  if (readable) {
    readable_ = write(pipe_[1], &byte, 1) == 1;
  } else {
    while (read(pipe_[0], &byte, 1) == 1) {
    }
    readable_ = false;
  }
}

void ReadyPipe::Watch(const sim::Session* session, std::uint32_t page, std::uint32_t height, bool progressive) {
  Stop();
  if (!ok()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  session_ = session;
  page_ = page;
  height_ = height;
  progressive_ = progressive;
  consumed_ = 0;
  all_ = false;
  stopping_ = false;
  thread_ = std::thread(&ReadyPipe::Run, this);
}

void ReadyPipe::Consumed(std::uint32_t rows, bool all) {
  std::lock_guard<std::mutex> hold(mutex_);
  consumed_ = rows;
  all_ = all;
  // Until the watch has seen more rows, sane_read would have to wait; at
  // the end it answers at once.
  SetReadable(all);
  changed_.notify_all();
}

void ReadyPipe::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(mutex_);
  SetReadable(false);
  session_ = nullptr;
}

void ReadyPipe::Run() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (!stopping_) {
    if (all_) {
      // The end (EOF or an error) is what sane_read gives next.
      SetReadable(true);
      changed_.wait(hold, [this] { return stopping_; });
      break;
    }
    const std::uint32_t seen = consumed_;
    hold.unlock();
    const bool more = session_->WaitForRows(page_, height_, progressive_, seen, kWatchSliceMs);
    hold.lock();
    if (more && consumed_ == seen) {
      SetReadable(true);
      // Until sane_read takes what is there.
      changed_.wait(hold, [this, seen] { return stopping_ || consumed_ != seen || all_; });
    }
  }
}

}  // namespace korval::sane
