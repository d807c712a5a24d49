// SPDX-License-Identifier: MIT
// One pixel of a transfer image copied with its size and the reversal of
// its three samples known at compile time (red/blue swap: 3 bytes, or three
// 16-bit samples each keeping its byte order), so the copy is a few moves.
// Shared by the scalar kernels and the per-pixel walks of xfer_copy.
#ifndef KORVAL_IMAGEDB_PIXEL_COPY_H_
#define KORVAL_IMAGEDB_PIXEL_COPY_H_

#include <cstddef>
#include <cstring>

namespace korval {

template <std::size_t kSize, bool kSwap>
inline void CopyPixel(unsigned char* destination, const unsigned char* source) {
  if constexpr (!kSwap || kSize < 3) {
    std::memcpy(destination, source, kSize);
  } else if constexpr (kSize == 3) {
    destination[0] = source[2];
    destination[1] = source[1];
    destination[2] = source[0];
  } else {
    static_assert(kSize == 6, "only 3- and 6-byte pixels have samples to reverse");
    destination[0] = source[4];
    destination[1] = source[5];
    destination[2] = source[2];
    destination[3] = source[3];
    destination[4] = source[0];
    destination[5] = source[1];
  }
}

}  // namespace korval

#endif  // KORVAL_IMAGEDB_PIXEL_COPY_H_
