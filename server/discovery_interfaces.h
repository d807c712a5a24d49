// SPDX-License-Identifier: MIT
// The network interfaces WS-Discovery runs on, and the transport addresses
// (XAddrs) a scanner gives on each: the URLs of its one WSD endpoint at the
// interface's addresses that its HTTP server is bound to. A client on one
// link is given that link's addresses only: another network's addresses
// mean nothing to it, and are not told.
#ifndef KORVAL_SERVER_DISCOVERY_INTERFACES_H_
#define KORVAL_SERVER_DISCOVERY_INTERFACES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korval::server {

struct NetworkInterface {
  unsigned index = 0;  // the kernel's interface index
  std::string name;
  std::vector<std::string> ipv4;  // addresses as text
  std::vector<std::string> ipv6;  // without a zone; link-local ones last
};

// The interfaces that are up, can multicast and are not loopback, with
// their addresses, in the order of their index.
std::vector<NetworkInterface> MulticastInterfaces();

// Where a server bound to `bound` ("0.0.0.0": every IPv4 address, "::":
// every IPv6 address, else that one address) on `port` is reached through
// `interface`: "http://ADDRESS:PORT/PATH" each ("https" with `tls`, IPv6 in
// brackets). Empty when the server is not reachable there.
std::vector<std::string> TransportAddresses(const NetworkInterface& interface, const std::string& bound, bool tls,
                                            std::uint16_t port, const std::string& path);

}  // namespace korval::server

#endif  // KORVAL_SERVER_DISCOVERY_INTERFACES_H_
