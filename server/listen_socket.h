// SPDX-License-Identifier: MIT
// The listening socket of `korval serve`: a host name or address literal
// ("localhost", "127.0.0.1", "::1", "0.0.0.0") resolved and bound, with a
// hint for the failures people meet (a port in use, a privileged port).
#ifndef KORVAL_SERVER_LISTEN_SOCKET_H_
#define KORVAL_SERVER_LISTEN_SOCKET_H_

#include <cstdint>
#include <string>

namespace korval::server {

struct ListenSocket {
  int fd = -1;
  bool ipv6 = false;
  std::uint16_t port = 0;  // the port bound (port 0 picks one)
  std::string address;     // the address bound, as text
};

// Binds the first address `host` resolves to (IPv4 before IPv6 for names,
// so "localhost" is 127.0.0.1) on `port` and listens. False with `*error`
// (one line, with a hint where one helps).
bool OpenListenSocket(const std::string& host, std::uint16_t port, ListenSocket* socket, std::string* error);

// Takes `fd`, a socket already bound and listening (one passed on by a
// supervisor, which keeps the port across the server's restarts), and
// reads its address and port. False with `*error` when it is not a
// listening TCP socket.
bool AdoptListenSocket(int fd, ListenSocket* socket, std::string* error);

// The hint for a bind failure `error_number` on `port`, or "".
std::string BindHint(int error_number, std::uint16_t port);

}  // namespace korval::server

#endif  // KORVAL_SERVER_LISTEN_SOCKET_H_
