// SPDX-License-Identifier: MIT
// The bytes of one packed row of pixels (no padding), written once for the
// simulated scanner, the front ends, the encoders and the benchmarks. Header
// only, so that every part can use it without a link dependency.
#ifndef KORVAL_UTIL_PACKED_ROWS_H_
#define KORVAL_UTIL_PACKED_ROWS_H_

#include <cstddef>
#include <cstdint>

namespace korval::util {

// `width` pixels of `samples_per_pixel` samples of `bits_per_sample` bits,
// rounded up to whole bytes.
constexpr std::size_t PackedRowBytes(std::uint64_t width, std::uint32_t bits_per_sample,
                                     std::uint32_t samples_per_pixel) {
  return static_cast<std::size_t>((width * bits_per_sample * samples_per_pixel + 7) / 8);
}

}  // namespace korval::util

#endif  // KORVAL_UTIL_PACKED_ROWS_H_
