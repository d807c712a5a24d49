// SPDX-License-Identifier: MIT
#include "server/listen_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korval::server {

namespace {

constexpr int kBacklog = 128;

// `*result` for the TCP socket `fd`, bound: false for another kind.
bool DescribeBound(int fd, ListenSocket* result) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      (bound.ss_family != AF_INET && bound.ss_family != AF_INET6)) {
    return false;
  }
  const bool ipv6 = bound.ss_family == AF_INET6;
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = ipv6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&bound)->sin6_addr)
                         : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&bound)->sin_addr);
  inet_ntop(bound.ss_family, raw, text, sizeof text);
  result->fd = fd;
  result->ipv6 = ipv6;
  result->port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  result->address = text;
  return true;
}

}  // namespace

std::string BindHint(int error_number, std::uint16_t port) {
  if (error_number == EADDRINUSE) {
    return "another program listens on port " + std::to_string(port) +
           "; stop it or choose another port (--listen ADDR:PORT, port 0 picks a free one)";
  }
  if (error_number == EACCES && port < 1024) {
    return "ports below 1024 need root or CAP_NET_BIND_SERVICE; choose a port from 1024 up";
  }
  if (error_number == EADDRNOTAVAIL) return "no interface of this machine has that address";
  return "";
}

bool OpenListenSocket(const std::string& host, std::uint16_t port, ListenSocket* result, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (code != 0) {
    // Loopback names resolve without a configured interface, too.
    hints.ai_flags = AI_NUMERICSERV;
    code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  }
  if (code != 0) {
    *error = "cannot listen on " + host + ": " + gai_strerror(code);
    return false;
  }
  // Names: IPv4 first, so "localhost" means 127.0.0.1 where both exist.
  const addrinfo* chosen = nullptr;
  for (int family : {AF_INET, AF_INET6}) {
    for (const addrinfo* entry = found; entry != nullptr && chosen == nullptr; entry = entry->ai_next) {
      if (entry->ai_family == family) chosen = entry;
    }
  }
  if (chosen == nullptr) {
    freeaddrinfo(found);
    *error = "cannot listen on " + host + ": no IPv4 or IPv6 address";
    return false;
  }
  const int fd = socket(chosen->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
  if (ok && chosen->ai_family == AF_INET6) {
    // An IPv6 address means IPv6 only; 0.0.0.0 is the way to IPv4.
    ok = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0;
  }
  ok = ok && bind(fd, chosen->ai_addr, chosen->ai_addrlen) == 0 && listen(fd, kBacklog) == 0;
  const int bind_error = errno;
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = chosen->ai_family == AF_INET
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr);
  inet_ntop(chosen->ai_family, raw, text, sizeof text);
  const bool ipv6 = chosen->ai_family == AF_INET6;
  freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) close(fd);
    const std::string shown = ipv6 ? "[" + std::string(text) + "]" : std::string(text);
    *error = "cannot listen on " + shown + ":" + service + ": " + std::strerror(bind_error);
    const std::string hint = BindHint(bind_error, port);
    if (!hint.empty()) *error += " (" + hint + ")";
    return false;
  }
  return DescribeBound(fd, result);
}

bool AdoptListenSocket(int fd, ListenSocket* result, std::string* error) {
  int listening = 0;
  socklen_t size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 1 ||
      !DescribeBound(fd, result)) {
    *error = "the descriptor " + std::to_string(fd) + " given to listen on is not a listening TCP socket";
    return false;
  }
  return true;
}

}  // namespace korval::server
