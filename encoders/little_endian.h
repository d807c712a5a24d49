// SPDX-License-Identifier: MIT
// Little-endian fields of file headers (BMP, DIB), for every front end that
// writes or reads them.
#ifndef KORVAL_ENCODERS_LITTLE_ENDIAN_H_
#define KORVAL_ENCODERS_LITTLE_ENDIAN_H_

#include <cstddef>
#include <cstdint>

namespace korval::encoders {

// Writes the low `bytes` bytes of `value` to `out`, least significant first.
inline void PutLittleEndian(unsigned char* out, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint32_t GetLittleEndian32(const unsigned char* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

inline std::uint32_t GetLittleEndian16(const unsigned char* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8;
}

}  // namespace korval::encoders

#endif  // KORVAL_ENCODERS_LITTLE_ENDIAN_H_
