// SPDX-License-Identifier: MIT
// The order of a cancel's answers. A client that cancels a job while one of
// its pages (or documents) streams sees two answers: the DELETE's and the
// end of the page's stream. sane-airscan (0.99) survives only the DELETE's
// first: an end of the page that reaches it before the DELETE's answer
// takes it to "done", and the DELETE's answer then leaves it waiting in
// sane_close for good. So while a cancel is answered, the job's fence is
// closed, and the end of any body of that job waits until the DELETE's
// answer has left. The wait is bounded (an answer that never leaves keeps
// no page open for ever) and taken in short slices between which the
// connection's thread serves its other connections, the DELETE's among
// them.
#ifndef KORVAL_SERVER_CANCEL_FENCE_H_
#define KORVAL_SERVER_CANCEL_FENCE_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "server/body_stream.h"

namespace korval::server {

class CancelFence {
 public:
  // A cancel of the job is being answered.
  void Close();
  // Its answer has left, or its connection ended without it.
  void Open();
  // Whether a body of the job may end now: waits up to `slice` for the
  // fence to open; true also once it has been closed for longer than the
  // bound.
  bool Passable(std::chrono::milliseconds slice);

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool closed_ = false;
  std::chrono::steady_clock::time_point closed_at_;
};

// A job's body whose end (its last byte, or its failure) waits for the
// job's fence.
class FencedStream : public BodyStream {
 public:
  FencedStream(std::unique_ptr<BodyStream> body, std::shared_ptr<CancelFence> fence);
  long Read(char* out, std::size_t max) override;

 private:
  std::unique_ptr<BodyStream> body_;
  std::shared_ptr<CancelFence> fence_;
  bool ended_ = false;
  long end_ = 0;  // 0 or -1, once the body has ended
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_CANCEL_FENCE_H_
