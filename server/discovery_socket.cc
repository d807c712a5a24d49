// SPDX-License-Identifier: MIT
#include "server/discovery_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korval::server {

namespace {

bool SetOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

sockaddr_in GroupIpv4() {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kDiscoveryPort);
  inet_pton(AF_INET, kDiscoveryGroupIpv4, &group.sin_addr);
  return group;
}

sockaddr_in6 GroupIpv6(unsigned interface) {
  sockaddr_in6 group{};
  group.sin6_family = AF_INET6;
  group.sin6_port = htons(kDiscoveryPort);
  group.sin6_scope_id = interface;
  inet_pton(AF_INET6, kDiscoveryGroupIpv6, &group.sin6_addr);
  return group;
}

}  // namespace

DiscoverySocket::~DiscoverySocket() {
  if (fd_ >= 0) close(fd_);
}

bool DiscoverySocket::Open(int family, std::size_t max_datagram, std::string* why) {
  const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("no UDP socket: ") + std::strerror(errno);
    return false;
  }
  // Shared with the host's other responders, and receiving the groups this
  // socket joined only (Linux hands a socket bound to every address the
  // groups of every socket otherwise).
  bool ok = SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  sockaddr_storage any{};
  socklen_t size = 0;
  if (family == AF_INET) {
    ok = ok && SetOption(fd, IPPROTO_IP, IP_PKTINFO, 1) && SetOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, 1);
#ifdef IP_MULTICAST_ALL
    ok = ok && SetOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0);
#endif
    auto* address = reinterpret_cast<sockaddr_in*>(&any);
    address->sin_family = AF_INET;
    address->sin_port = htons(kDiscoveryPort);
    address->sin_addr.s_addr = htonl(INADDR_ANY);
    size = sizeof(sockaddr_in);
  } else {
    ok = ok && SetOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1) && SetOption(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1) &&
         SetOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 1);
#ifdef IPV6_MULTICAST_ALL
    ok = ok && SetOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0);
#endif
    auto* address = reinterpret_cast<sockaddr_in6*>(&any);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(kDiscoveryPort);
    address->sin6_addr = in6addr_any;
    size = sizeof(sockaddr_in6);
  }
  if (!ok || bind(fd, reinterpret_cast<sockaddr*>(&any), size) != 0) {
    *why = "cannot use UDP port " + std::to_string(kDiscoveryPort) + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  fd_ = fd;
  family_ = family;
  buffer_.assign(max_datagram + 1, '\0');
  return true;
}

bool DiscoverySocket::Join(unsigned interface) {
  int rc = 0;
  if (family_ == AF_INET) {
    ip_mreqn request{};
    request.imr_multiaddr = GroupIpv4().sin_addr;
    request.imr_ifindex = static_cast<int>(interface);
    rc = setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
  } else {
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = GroupIpv6(interface).sin6_addr;
    request.ipv6mr_interface = interface;
    rc = setsockopt(fd_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request);
  }
  return rc == 0 || errno == EADDRINUSE;
}

bool DiscoverySocket::Receive(Datagram* datagram) {
  sockaddr_storage sender{};
  iovec part{buffer_.data(), buffer_.size()};
  alignas(cmsghdr) char control[256];
  msghdr message{};
  message.msg_name = &sender;
  message.msg_namelen = sizeof sender;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t length = recvmsg(fd_, &message, MSG_DONTWAIT);
  if (length < 0) return false;
  const std::size_t limit = buffer_.size() - 1;
  datagram->truncated = (message.msg_flags & MSG_TRUNC) != 0 || static_cast<std::size_t>(length) > limit;
  datagram->text.assign(buffer_.data(), datagram->truncated ? 0 : static_cast<std::size_t>(length));
  datagram->sender = sender;
  datagram->sender_size = message.msg_namelen;
  datagram->interface = 0;
  datagram->to_group = false;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(header), sizeof info);
      datagram->interface = static_cast<unsigned>(info.ipi_ifindex);
      datagram->to_group = info.ipi_addr.s_addr == GroupIpv4().sin_addr.s_addr;
    } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(header), sizeof info);
      datagram->interface = info.ipi6_ifindex;
      const in6_addr group = GroupIpv6(0).sin6_addr;
      datagram->to_group = std::memcmp(&info.ipi6_addr, &group, sizeof group) == 0;
    }
  }
  return true;
}

bool DiscoverySocket::SendToGroup(unsigned interface, const std::string& text) {
  if (family_ == AF_INET) {
    ip_mreqn outgoing{};
    outgoing.imr_ifindex = static_cast<int>(interface);
    if (setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != 0) return false;
    const sockaddr_in group = GroupIpv4();
    return sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group) ==
           static_cast<ssize_t>(text.size());
  }
  const sockaddr_in6 group = GroupIpv6(interface);
  return SetOption(fd_, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(interface)) &&
         sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group) ==
             static_cast<ssize_t>(text.size());
}

bool DiscoverySocket::SendTo(const sockaddr_storage& to, socklen_t size, const std::string& text) {
  return sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), size) ==
         static_cast<ssize_t>(text.size());
}

}  // namespace korval::server
