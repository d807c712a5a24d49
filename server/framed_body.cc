// SPDX-License-Identifier: MIT
#include "server/framed_body.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace korval::server {

FramedBody::FramedBody(std::string head, std::unique_ptr<BodyStream> body, std::string tail)
    : head_(std::move(head)), body_(std::move(body)), tail_(std::move(tail)) {}

long FramedBody::Copy(const std::string& text, std::size_t* sent, char* out, std::size_t max) {
  const std::size_t count = std::min(max, text.size() - *sent);
  std::memcpy(out, text.data() + *sent, count);
  *sent += count;
  return static_cast<long>(count);
}

long FramedBody::Read(char* out, std::size_t max) {
  if (max == 0) return kNotYet;
  if (head_sent_ < head_.size()) return Copy(head_, &head_sent_, out, max);
  if (!body_done_) {
    const long got = body_->Read(out, max);
    if (got != 0) return got;  // bytes, kNotYet, or the failure
    body_done_ = true;
  }
  if (tail_sent_ < tail_.size()) return Copy(tail_, &tail_sent_, out, max);
  return 0;
}

}  // namespace korval::server
