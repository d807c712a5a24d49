// SPDX-License-Identifier: MIT
// A response body produced while it is sent (chunked transfer): one page,
// or a document of several pages.
#ifndef KORVAL_SERVER_BODY_STREAM_H_
#define KORVAL_SERVER_BODY_STREAM_H_

#include <cstddef>

namespace korval::server {

class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Copies up to `max` bytes into `out`, waiting for them as needed: the
  // count, 0 at the end of the body, or -1 on failure.
  virtual long Read(char* out, std::size_t max) = 0;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_BODY_STREAM_H_
