// SPDX-License-Identifier: MIT
#include "escl/uuid.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace korval::escl {

namespace {

// Makes UUID text either from random bytes or from a name. Both routes fill 16 bytes, then
// overwrite the version and variant bits in bytes 6 and 8, and only then call Format, which prints
// the bytes in array order as they stand.
std::string Format(std::uint8_t bytes[16]) {
  // Version and variant bits of RFC 4122.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace

std::string RandomUuid() {
  static thread_local std::random_device source;
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; i += 4) {
    std::uint32_t word = source();
    for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Leaves binary 10 in the top two bits, so the digit after the third hyphen is 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Format(bytes);
}

std::string NameUuid(std::string_view name) {
  // Two 64-bit FNV-1a hashes with different seeds; not cryptographic, only
  // stable and well spread.
  std::uint64_t halves[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
  for (std::uint64_t& hash : halves) {
    for (unsigned char c : name) {
      hash ^= c;
      hash *= 0x100000001b3ull;
    }
  }
  std::uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    // Shifting takes the lowest byte first whatever the host's byte order. Another order or other
    // seeds would give known devices new UUIDs.
    bytes[i] = static_cast<std::uint8_t>(halves[0] >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(halves[1] >> (8 * i));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);  // name-based
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Format(bytes);
}

}  // namespace korval::escl
