// SPDX-License-Identifier: MIT
// The order of a cancel's answers. A client that cancels a job while one of
// its pages (or documents) streams sees two answers: the DELETE's and the
// end of the page's stream. sane-airscan (0.99) survives only the DELETE's
// first: an end of the page that reaches it before the DELETE's answer
// takes it to "done", and the DELETE's answer then leaves it waiting in
// sane_close for good. So while a cancel is answered, the job's fence is
// closed, and the end of any body of that job waits until the DELETE's
// answer has left, and a moment more: both may reach the client in one turn
// of its event loop, which then takes the newer connection's first, and
// when it asked for the page after sending the DELETE (a cancel just after
// its ScanJobs request) that is the page's. The wait is bounded (an answer
// that never leaves keeps no page open for ever) and taken in short slices
// between which the connection's thread serves its other connections, the
// DELETE's among them.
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
  // fence to open and its moment after to pass; true also once it has
  // been closed for longer than the bound.
  bool Passable(std::chrono::milliseconds slice);

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int answering_ = 0;  // cancels whose answer has not left yet
  std::chrono::steady_clock::time_point closed_at_;
  // When the moment after the last answer ends.
  std::chrono::steady_clock::time_point passable_from_ = std::chrono::steady_clock::time_point::min();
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

// The empty answer to a DELETE of a job that has ended already (a client's
// clean-up after its last page), held back for a moment. sane-airscan,
// closed while its check for another page is on its way, queues a cancel
// that its event loop takes up only when no answer of ours is waiting; an
// answer to the clean-up that arrives first takes the job to "done", and
// the cancel taken up after that waits in sane_close for good (its trace
// ends in DEVICE_STM_CANCEL_DELAYED). Nothing of that cancel reaches the
// server, so the hold is a time, far longer than the client's loop takes
// to come round once, spent in slices like the fence's.
class HeldAnswer : public BodyStream {
 public:
  HeldAnswer();
  long Read(char* out, std::size_t max) override;

 private:
  std::chrono::steady_clock::time_point until_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_CANCEL_FENCE_H_
