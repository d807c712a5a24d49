// SPDX-License-Identifier: MIT
// How far a connection's client has taken what the server sent: the
// kernel's count of bytes the peer acknowledged (it acknowledges only as
// its own buffer has room, so a client that stops reading stops it too),
// and the bytes still queued to it.
#ifndef KORVAL_SERVER_SOCKET_PROGRESS_H_
#define KORVAL_SERVER_SOCKET_PROGRESS_H_

#include <cstdint>

namespace korval::server {

struct SocketProgress {
  std::uint64_t acked = 0;   // bytes the peer acknowledged, ever
  std::uint64_t queued = 0;  // bytes written but not acknowledged yet
};

// False when `fd` is no TCP socket (or the kernel does not say).
bool ReadSocketProgress(int fd, SocketProgress* progress);

}  // namespace korval::server

#endif  // KORVAL_SERVER_SOCKET_PROGRESS_H_
