// SPDX-License-Identifier: MIT
// Rows are packed, so `count` rows are one run of bytes (and, for whole-byte
// pixels, one run of pixels): each conversion runs once over the whole run,
// and the pad bits of 1-bit rows are fixed up row by row afterwards. Sample
// reversal goes through the transfer image's pixel kernels (compiled into
// this module, chosen the same way: KORVAL_SIMD), whose scalar table is the
// reference.
#include "sim/row_format.h"

#include <cstdint>
#include <cstring>

#include "imagedb/xfer_kernels.h"
#include "sim/page_reader.h"

namespace korval::sim {

namespace {

constexpr bool kHostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

std::uint64_t LoadWord(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

void StoreWord(unsigned char* bytes, std::uint64_t word) { std::memcpy(bytes, &word, 8); }

// out[i] = ~in[i] for `size` bytes, eight at a time.
void InvertBytes(const unsigned char* in, unsigned char* out, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) StoreWord(out + i, ~LoadWord(in + i));
  for (; i < size; ++i) out[i] = static_cast<unsigned char>(~in[i]);
}

// The two bytes of every 16-bit sample exchanged, from `in` to `out` (which
// may be the same buffer), eight bytes at a time.
void SwapSampleBytes(const unsigned char* in, unsigned char* out, std::size_t size) {
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t word = LoadWord(in + i);
    StoreWord(out + i, ((word >> 8) & kLowBytes) | ((word & kLowBytes) << 8));
  }
  for (; i + 2 <= size; i += 2) {
    const unsigned char low = in[i];
    out[i] = in[i + 1];
    out[i + 1] = low;
  }
}

}  // namespace

bool RowsNeedConversion(const XFER_IMAGE_PROPERTY& property, const RowFormat& format) {
  if (property.BitsPerSample == 1) return format.one_is_black || property.Width % 8 != 0;
  if (property.SamplesPerPixel == 3 && property.SwapSamples != 0) return true;
  return property.BitsPerSample == 16 && (format.sample_order == SampleOrder::kBigEndian || kHostIsBigEndian);
}

void ConvertRows(const XFER_IMAGE_PROPERTY& property, const RowFormat& format, const unsigned char* in,
                 unsigned char* out, std::uint32_t count) {
  const std::size_t row_bytes = PackedRowBytes(property);
  const std::size_t size = row_bytes * count;
  if (size == 0) return;
  if (!RowsNeedConversion(property, format)) {
    std::memcpy(out, in, size);
    return;
  }
  if (property.BitsPerSample == 1) {
    // Stored 1 = white.
    if (format.one_is_black) {
      InvertBytes(in, out, size);
    } else {
      std::memcpy(out, in, size);
    }
    const std::uint32_t tail = property.Width % 8;
    if (tail != 0) {
      const auto mask = static_cast<unsigned char>(0xFF << (8 - tail));
      for (std::uint32_t r = 0; r < count; ++r) out[(r + 1) * row_bytes - 1] &= mask;
    }
    return;
  }
  const bool wide = property.BitsPerSample == 16;
  const bool swap = property.SamplesPerPixel == 3 && property.SwapSamples != 0;
  // Stored 16-bit samples are little-endian.
  const bool swap_bytes = wide && (format.sample_order == SampleOrder::kBigEndian || kHostIsBigEndian);
  if (swap) {
    ToRedGreenBlue(property, in, out, count);
    if (swap_bytes) SwapSampleBytes(out, out, size);
  } else if (swap_bytes) {
    SwapSampleBytes(in, out, size);
  } else {
    std::memcpy(out, in, size);
  }
}

bool StoredBlueGreenRed(const XFER_IMAGE_PROPERTY& property) {
  return property.SamplesPerPixel == 3 && property.SwapSamples != 0;
}

void ToRedGreenBlue(const XFER_IMAGE_PROPERTY& property, const unsigned char* in, unsigned char* out,
                    std::uint32_t count) {
  const std::size_t row_bytes = PackedRowBytes(property);
  if (!StoredBlueGreenRed(property) || (property.BitsPerSample != 8 && property.BitsPerSample != 16)) {
    std::memcpy(out, in, row_bytes * count);
    return;
  }
  // Whole pixels reversed sample by sample; each 16-bit sample keeps its
  // two bytes.
  const bool wide = property.BitsPerSample == 16;
  const XferKernels::RowCopy reverse_samples =
      ActiveXferKernels().row[static_cast<int>(wide ? PixelClass::k6 : PixelClass::k3)][1][0];
  if (static_cast<std::uint64_t>(count) * property.Width <= UINT32_MAX) {
    reverse_samples(out, in, count * property.Width);
  } else {
    for (std::uint32_t r = 0; r < count; ++r) reverse_samples(out + r * row_bytes, in + r * row_bytes, property.Width);
  }
}

}  // namespace korval::sim
