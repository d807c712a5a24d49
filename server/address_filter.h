// SPDX-License-Identifier: MIT
// Which client addresses `korval serve` answers: ranges given as
// ADDRESS/PREFIX (IPv4 or IPv6; a bare address is one host). Loopback
// clients (127.0.0.0/8, ::1) are always served, with or without ranges.
// IPv4 clients that reach an IPv6 socket (::ffff:a.b.c.d) are matched as
// IPv4, and a range written in that form is an IPv4 range.
#ifndef KORVAL_SERVER_ADDRESS_FILTER_H_
#define KORVAL_SERVER_ADDRESS_FILTER_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korval::server {

struct AddressRange {
  int family = 0;              // AF_INET or AF_INET6
  std::uint8_t bytes[16] = {};  // network order; 4 used for IPv4
  unsigned prefix = 0;          // leading bits that must match
};

// Parses "ADDRESS/PREFIX" or "ADDRESS". False with `*error` otherwise
// (and for host bits set below the prefix, which usually is a typing slip).
bool ParseAddressRange(const std::string& text, AddressRange* range, std::string* error);

class AddressFilter {
 public:
  // Loopback and `ranges`.
  explicit AddressFilter(std::vector<AddressRange> ranges = {});
  bool Allows(const sockaddr* address) const;

 private:
  std::vector<AddressRange> ranges_;
};

// The client address as text ("127.0.0.1", "::1"; IPv4-mapped shown as IPv4).
std::string AddressText(const sockaddr* address);

}  // namespace korval::server

#endif  // KORVAL_SERVER_ADDRESS_FILTER_H_
