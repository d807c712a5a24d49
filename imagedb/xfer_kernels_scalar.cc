// SPDX-License-Identifier: MIT
// The scalar pixel copy kernels: one pixel at a time, with the pixel size
// and the sample reversal known at compile time, so the inner copy is a
// few moves instead of a call. The vector tables use them for the pixels
// left over at the edges of their blocks.
#include <cstring>

#include "imagedb/pixel_copy.h"
#include "imagedb/xfer_kernels.h"

namespace korval {

namespace {

template <std::size_t kSize, bool kSwap, bool kMirror>
void Row(unsigned char* destination, const unsigned char* source, std::uint32_t count) {
  if constexpr (!kMirror && (!kSwap || kSize < 3)) {
    std::memcpy(destination, source, static_cast<std::size_t>(count) * kSize);
  } else {
    // Upwards in the destination, as every kernel writes.
    for (std::uint32_t j = 0; j < count; ++j) {
      std::size_t from = kMirror ? count - 1 - j : j;
      CopyPixel<kSize, kSwap>(destination + static_cast<std::size_t>(j) * kSize, source + from * kSize);
    }
  }
}

template <std::size_t kSize, bool kSwap>
void Transpose(unsigned char* const* rows, const unsigned char* source, std::ptrdiff_t pitch, std::uint32_t pixels,
               std::uint32_t lines) {
  for (std::uint32_t i = 0; i < pixels; ++i) {
    unsigned char* row = rows[i];
    const unsigned char* from = source + static_cast<std::size_t>(i) * kSize;
    for (std::uint32_t k = 0; k < lines; ++k) {
      CopyPixel<kSize, kSwap>(row + static_cast<std::size_t>(k) * kSize, from);
      from += pitch;
    }
  }
}

void MirrorBits(std::uint32_t count, const unsigned char* line, unsigned char* row) {
  MirrorBitsFrom(count, line, row, 0);
}

template <std::size_t kSize>
constexpr XferKernels::RowCopy kRows[2][2] = {{Row<kSize, false, false>, Row<kSize, false, true>},
                                              {Row<kSize, true, false>, Row<kSize, true, true>}};

const XferKernels kScalar = {
    "scalar",
    {{{kRows<1>[0][0], kRows<1>[0][1]}, {kRows<1>[1][0], kRows<1>[1][1]}},
     {{kRows<2>[0][0], kRows<2>[0][1]}, {kRows<2>[1][0], kRows<2>[1][1]}},
     {{kRows<3>[0][0], kRows<3>[0][1]}, {kRows<3>[1][0], kRows<3>[1][1]}},
     {{kRows<6>[0][0], kRows<6>[0][1]}, {kRows<6>[1][0], kRows<6>[1][1]}}},
    {{Transpose<1, false>, Transpose<1, true>},
     {Transpose<2, false>, Transpose<2, true>},
     {Transpose<3, false>, Transpose<3, true>},
     {Transpose<6, false>, Transpose<6, true>}},
    MirrorBits,
    TransposeBitsScalar,
};

}  // namespace

const XferKernels& ScalarXferKernels() { return kScalar; }

}  // namespace korval
