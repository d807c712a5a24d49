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
  // Nothing to send yet, and the body goes on: the HTTP layer asks again
  // soon and serves its other connections meanwhile.
  static constexpr long kNotYet = -2;

  // Copies up to `max` bytes into `out`, waiting for them as needed: the
  // count, 0 at the end of the body, -1 on failure, or kNotYet.
  virtual long Read(char* out, std::size_t max) = 0;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_BODY_STREAM_H_
