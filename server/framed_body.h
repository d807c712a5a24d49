// SPDX-License-Identifier: MIT
// A streamed body between fixed bytes before and after it: a page inside
// the multipart answer of WS-Scan's RetrieveImage. The tail follows only a
// body that ended whole; a failed body fails the whole answer, so that the
// client sees a broken transfer instead of a short image.
#ifndef KORVAL_SERVER_FRAMED_BODY_H_
#define KORVAL_SERVER_FRAMED_BODY_H_

#include <cstddef>
#include <memory>
#include <string>

#include "server/body_stream.h"

namespace korval::server {

class FramedBody : public BodyStream {
 public:
  FramedBody(std::string head, std::unique_ptr<BodyStream> body, std::string tail);
  long Read(char* out, std::size_t max) override;

 private:
  // Copies what is left of `text` from `*sent`.
  long Copy(const std::string& text, std::size_t* sent, char* out, std::size_t max);

  std::string head_;
  std::unique_ptr<BodyStream> body_;
  std::string tail_;
  std::size_t head_sent_ = 0;
  std::size_t tail_sent_ = 0;
  bool body_done_ = false;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_FRAMED_BODY_H_
