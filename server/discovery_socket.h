// SPDX-License-Identifier: MIT
// One address family's WS-Discovery socket: UDP port 3702 on every address
// of the family, shared with the host's other responders (each scanner
// process of a configuration has its own, and every one of them gets each
// multicast datagram), joined to the family's discovery group
// (239.255.255.250, ff02::c) on the interfaces asked for. It tells for
// each datagram the interface it came in on and whether it was sent to the
// group, and sends to the group on one interface with link scope (TTL and
// hop limit 1) or to one sender.
#ifndef KORVAL_SERVER_DISCOVERY_SOCKET_H_
#define KORVAL_SERVER_DISCOVERY_SOCKET_H_

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korval::server {

constexpr std::uint16_t kDiscoveryPort = 3702;
inline constexpr const char* kDiscoveryGroupIpv4 = "239.255.255.250";
inline constexpr const char* kDiscoveryGroupIpv6 = "ff02::c";

struct Datagram {
  std::string text;  // at most the limit Receive was given
  sockaddr_storage sender{};
  socklen_t sender_size = 0;
  unsigned interface = 0;  // the index it came in on; 0: unknown
  bool to_group = false;   // sent to the discovery group (not unicast)
  bool truncated = false;  // longer than the limit: not to be read
};

class DiscoverySocket {
 public:
  DiscoverySocket() = default;
  ~DiscoverySocket();
  DiscoverySocket(const DiscoverySocket&) = delete;
  DiscoverySocket& operator=(const DiscoverySocket&) = delete;

  // AF_INET or AF_INET6. False with `*why` when the family is missing or the
  // port is held by a program that does not share it.
  bool Open(int family, std::size_t max_datagram, std::string* why);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int family() const { return family_; }

  // Joins the group on the interface; true when already joined there.
  bool Join(unsigned interface);
  // One waiting datagram, without blocking; false when none waits.
  bool Receive(Datagram* datagram);
  bool SendToGroup(unsigned interface, const std::string& text);
  bool SendTo(const sockaddr_storage& to, socklen_t size, const std::string& text);

 private:
  int fd_ = -1;
  int family_ = 0;
  std::vector<char> buffer_;  // one datagram and a byte to see a longer one
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_DISCOVERY_SOCKET_H_
