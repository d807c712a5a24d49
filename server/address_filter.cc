// SPDX-License-Identifier: MIT
#include "server/address_filter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <utility>

namespace korval::server {

namespace {

// The family and bytes of `address`, an IPv4-mapped IPv6 address as IPv4.
bool BytesOf(const sockaddr* address, int* family, const std::uint8_t** bytes) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    *family = AF_INET;
    *bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    return true;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    *bytes = reinterpret_cast<const std::uint8_t*>(v6);
    *family = AF_INET6;
    if (IN6_IS_ADDR_V4MAPPED(v6)) {
      *family = AF_INET;
      *bytes += 12;
    }
    return true;
  }
  return false;
}

bool Matches(const AddressRange& range, int family, const std::uint8_t* bytes) {
  if (range.family != family) return false;
  unsigned bits = range.prefix;
  for (std::size_t i = 0; bits > 0; ++i, bits = bits >= 8 ? bits - 8 : 0) {
    const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((range.bytes[i] & mask) != (bytes[i] & mask)) return false;
  }
  return true;
}

}  // namespace

bool ParseAddressRange(const std::string& text, AddressRange* range, std::string* error) {
  std::size_t slash = text.find('/');
  std::string address = text.substr(0, slash);
  AddressRange parsed;
  // Bits of an IPv4-mapped range (::ffff:a.b.c.d/PREFIX) above its IPv4
  // part.
  unsigned mapped_bits = 0;
  if (inet_pton(AF_INET, address.c_str(), parsed.bytes) == 1) {
    parsed.family = AF_INET;
  } else if (inet_pton(AF_INET6, address.c_str(), parsed.bytes) == 1) {
    parsed.family = AF_INET6;
    if (IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(parsed.bytes))) mapped_bits = 96;
  } else {
    *error = "'" + text + "' is not an address or ADDRESS/PREFIX";
    return false;
  }
  const unsigned width = parsed.family == AF_INET ? 32 : 128;
  parsed.prefix = width;
  if (slash != std::string::npos) {
    std::string digits = text.substr(slash + 1);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(digits) > width) {
      *error = "'" + text + "' has no prefix length from 0 to " + std::to_string(width);
      return false;
    }
    parsed.prefix = static_cast<unsigned>(std::stoul(digits));
  }
  for (unsigned bit = parsed.prefix; bit < width; ++bit) {
    if (parsed.bytes[bit / 8] & (0x80 >> (bit % 8))) {
      *error = "'" + text + "' has host bits set below its prefix";
      return false;
    }
  }
  if (mapped_bits != 0) {
    // Clients are matched with their mapped addresses as IPv4, so the
    // range is one of IPv4 as well.
    if (parsed.prefix < mapped_bits) {
      *error = "'" + text + "' reaches beyond the IPv4-mapped addresses (::ffff:0:0/96)";
      return false;
    }
    AddressRange v4;
    v4.family = AF_INET;
    std::memcpy(v4.bytes, parsed.bytes + 12, 4);
    v4.prefix = parsed.prefix - mapped_bits;
    parsed = v4;
  }
  *range = parsed;
  return true;
}

AddressFilter::AddressFilter(std::vector<AddressRange> ranges) : ranges_(std::move(ranges)) {
  // The machine itself is always admitted: a range for the network must
  // not lock out its own browser and scanimage.
  std::string unused;
  AddressRange loopback;
  ParseAddressRange("127.0.0.0/8", &loopback, &unused);
  ranges_.push_back(loopback);
  ParseAddressRange("::1/128", &loopback, &unused);
  ranges_.push_back(loopback);
}

bool AddressFilter::Allows(const sockaddr* address) const {
  int family = 0;
  const std::uint8_t* bytes = nullptr;
  if (!BytesOf(address, &family, &bytes)) return false;
  for (const AddressRange& range : ranges_) {
    if (Matches(range, family, bytes)) return true;
  }
  return false;
}

std::string AddressText(const sockaddr* address) {
  int family = 0;
  const std::uint8_t* bytes = nullptr;
  if (!BytesOf(address, &family, &bytes)) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, bytes, text, sizeof text);
  return text;
}

}  // namespace korval::server
