// SPDX-License-Identifier: MIT
// Zeroing large tables of g_ImageDB without writing pages that read as
// zeros already.
#ifndef KORVAL_IMAGEDB_CLEAR_BYTES_H_
#define KORVAL_IMAGEDB_CLEAR_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korval {

// Sets `size` bytes from `bytes` to zero, leaving alone each 4 KiB stretch
// that holds only zeros (the bytes must hold values: zeros or written
// ones). The statistics tables and crop frames (about 470 KiB) live in the
// library's zero-initialised static object and are cleared when it is
// constructed and initialised: written, every page of them would take a
// fault and a fresh page of memory while the library loads, in every
// process, whether or not it ever keeps a statistic. Read, an untouched
// page is the system's shared page of zeros.
inline void ClearBytes(void* bytes, std::size_t size) {
  constexpr std::size_t kStretch = 4096;
  auto* at = static_cast<unsigned char*>(bytes);
  for (std::size_t done = 0; done < size; done += kStretch) {
    const std::size_t n = size - done < kStretch ? size - done : kStretch;
    // Eight words a step into eight sums: the loads do not wait on each
    // other.
    std::uint64_t any[8] = {};
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      for (int w = 0; w < 8; ++w) {
        std::uint64_t word;
        std::memcpy(&word, at + done + i + 8 * w, 8);
        any[w] |= word;
      }
    }
    for (; i < n; ++i) any[0] |= at[done + i];
    for (int w = 1; w < 8; ++w) any[0] |= any[w];
    if (any[0] != 0) std::memset(at + done, 0, n);
  }
}

}  // namespace korval

#endif  // KORVAL_IMAGEDB_CLEAR_BYTES_H_
