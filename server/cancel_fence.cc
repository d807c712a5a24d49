// SPDX-License-Identifier: MIT
#include "server/cancel_fence.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace korval::server {

namespace {

// How long the end of a body waits for a cancel's answer at most: far
// longer than an answer takes on a loaded machine, short against a
// client's patience.
constexpr std::chrono::seconds kLongestWait(10);
// How long one call waits before it gives the connection's thread back.
constexpr std::chrono::milliseconds kSlice(5);
// How long the end of a body waits after the cancel's answer has left: far
// longer than the client takes to read an answer that waits alone.
constexpr std::chrono::milliseconds kAfterAnswer(100);
// How long the answer to a clean-up DELETE is held.
constexpr std::chrono::milliseconds kCleanUpHold(100);

}  // namespace

void CancelFence::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++answering_;
  closed_at_ = std::chrono::steady_clock::now();
}

void CancelFence::Open() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (answering_ > 0) --answering_;
    passable_from_ = std::chrono::steady_clock::now() + kAfterAnswer;
  }
  opened_.notify_all();
}

bool CancelFence::Passable(std::chrono::milliseconds slice) {
  const auto until = std::chrono::steady_clock::now() + slice;
  std::unique_lock<std::mutex> hold(mutex_);
  if (!opened_.wait_until(hold, until, [this] { return answering_ == 0; })) {
    return std::chrono::steady_clock::now() - closed_at_ >= kLongestWait;
  }
  // Open: the moment after the answer, within this call's slice.
  opened_.wait_until(hold, std::min(until, passable_from_), [] { return false; });
  return std::chrono::steady_clock::now() >= passable_from_;
}

FencedStream::FencedStream(std::unique_ptr<BodyStream> body, std::shared_ptr<CancelFence> fence)
    : body_(std::move(body)), fence_(std::move(fence)) {}

long FencedStream::Read(char* out, std::size_t max) {
  if (!ended_) {
    const long count = body_->Read(out, max);
    if (count > 0 || count == kNotYet) return count;
    ended_ = true;
    end_ = count < 0 ? -1 : 0;
  }
  return fence_->Passable(kSlice) ? end_ : kNotYet;
}

HeldAnswer::HeldAnswer() : until_(std::chrono::steady_clock::now() + kCleanUpHold) {}

long HeldAnswer::Read(char*, std::size_t) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= until_) return 0;
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, until_ - now));
  return kNotYet;
}

}  // namespace korval::server
