// SPDX-License-Identifier: MIT
#include "imagedb/xfer_copy.h"

#include <cstring>

#include "imagedb/pixel_copy.h"
#include "imagedb/xfer_kernels.h"

namespace korval {

namespace {

// The byte offset and bit of pixel `index` of a run.
struct BitOffset {
  std::ptrdiff_t byte;
  std::uint32_t bit;
};

BitOffset OffsetOf(std::uint32_t start_bit, BitStep step, std::uint32_t index) {
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(index);
  if (step.unit == BitStep::Unit::kBytes) return {i * step.amount, start_bit};
  std::ptrdiff_t bits = static_cast<std::ptrdiff_t>(start_bit) + i * step.amount;
  // Floor division, so that stepping left from bit 0 lands on bit 7 of the
  // previous byte.
  std::ptrdiff_t byte = bits >= 0 ? bits / 8 : -((-bits + 7) / 8);
  return {byte, static_cast<std::uint32_t>(bits - byte * 8)};
}

bool IsForwardBits(BitStep step) { return step.unit == BitStep::Unit::kBits && step.amount == 1; }

// Only RGB pixels have samples to reverse.
bool ReversesSamples(std::uint32_t pixel_size, bool swap) { return swap && (pixel_size == 3 || pixel_size == 6); }

}  // namespace

namespace {

// One pixel at a time, with the pixel size and the reversal known at
// compile time, so the inner copy is a few moves instead of a call.
template <std::size_t kSize, bool kReverse>
void CopyEachPixel(std::uint32_t count, unsigned char* destination, std::ptrdiff_t destination_step,
                   const unsigned char* source, std::ptrdiff_t source_step) {
  for (std::uint32_t i = 0; i < count; ++i) {
    CopyPixel<kSize, kReverse>(destination, source);
    destination += destination_step;
    source += source_step;
  }
}

}  // namespace

void CopyPixels(std::uint32_t count, std::uint32_t pixel_size, bool swap, unsigned char* destination,
                std::ptrdiff_t destination_step, const unsigned char* source, std::ptrdiff_t source_step) {
  const bool reverse = ReversesSamples(pixel_size, swap);
  const auto size = static_cast<std::ptrdiff_t>(pixel_size);
  PixelClass pixel_class;
  if (count > 0 && source_step == size && (destination_step == size || destination_step == -size) &&
      PixelClassOf(pixel_size, &pixel_class)) {
    // A whole row forwards or mirrored: the kernel writes it from its
    // lowest address on.
    const bool mirror = destination_step < 0;
    unsigned char* lowest = mirror ? destination - static_cast<std::ptrdiff_t>(count - 1) * size : destination;
    ActiveXferKernels().row[static_cast<int>(pixel_class)][reverse][mirror](lowest, source, count);
    return;
  }
  if (!reverse && destination_step == size && source_step == size) {
    std::memcpy(destination, source, static_cast<std::size_t>(count) * pixel_size);
    return;
  }
  switch (pixel_size) {
    case 1:
      return CopyEachPixel<1, false>(count, destination, destination_step, source, source_step);
    case 2:
      return CopyEachPixel<2, false>(count, destination, destination_step, source, source_step);
    case 3:
      return reverse ? CopyEachPixel<3, true>(count, destination, destination_step, source, source_step)
                     : CopyEachPixel<3, false>(count, destination, destination_step, source, source_step);
    case 6:
      return reverse ? CopyEachPixel<6, true>(count, destination, destination_step, source, source_step)
                     : CopyEachPixel<6, false>(count, destination, destination_step, source, source_step);
    default:
      for (std::uint32_t i = 0; i < count; ++i) {
        std::ptrdiff_t n = static_cast<std::ptrdiff_t>(i);
        std::memcpy(destination + n * destination_step, source + n * source_step, pixel_size);
      }
  }
}

XferKernels::RowCopy ForwardRowKernel(std::uint32_t pixel_size, bool swap) {
  PixelClass pixel_class;
  if (!PixelClassOf(pixel_size, &pixel_class)) return nullptr;
  const bool reverse = ReversesSamples(pixel_size, swap);
  return ActiveXferKernels().row[static_cast<int>(pixel_class)][reverse][0];
}

void TransposePixels(std::uint32_t pixels, std::uint32_t lines, std::uint32_t pixel_size, bool swap,
                     unsigned char* const* rows, const unsigned char* source, std::ptrdiff_t pitch) {
  PixelClass pixel_class;
  if (PixelClassOf(pixel_size, &pixel_class)) {
    const bool reverse = ReversesSamples(pixel_size, swap);
    ActiveXferKernels().transpose[static_cast<int>(pixel_class)][reverse](rows, source, pitch, pixels, lines);
    return;
  }
  for (std::uint32_t i = 0; i < pixels; ++i) {
    CopyPixels(lines, pixel_size, false, rows[i], static_cast<std::ptrdiff_t>(pixel_size),
               source + static_cast<std::size_t>(i) * pixel_size, pitch);
  }
}

void TouchForWriting(unsigned char* begin, std::size_t bytes) {
  if (bytes == 0) return;
  // 4 KiB, the smallest page of the processors this runs on: a larger
  // page is touched more than once, never skipped.
  constexpr std::uintptr_t kPage = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t last = first + bytes - 1;
  for (std::uintptr_t at = first; at <= last; at = (at | (kPage - 1)) + 1) {
    __atomic_fetch_or(reinterpret_cast<unsigned char*>(at), static_cast<unsigned char>(0), __ATOMIC_RELAXED);
  }
}

void CopyBits(std::uint32_t count, BitPosition<const unsigned char> source, BitStep source_step,
              BitPosition<unsigned char> destination, BitStep destination_step) {
  std::uint32_t done = 0;
  if (source.bit == 0 && destination.bit == 0 && IsForwardBits(source_step) && IsForwardBits(destination_step)) {
    // Both byte-aligned along a line: whole bytes at once.
    std::uint32_t whole = count / 8;
    for (std::uint32_t i = 0; i < whole; ++i) destination.byte[i] |= source.byte[i];
    done = whole * 8;
  }
  for (std::uint32_t i = done; i < count; ++i) {
    BitOffset from = OffsetOf(source.bit, source_step, i);
    if ((source.byte[from.byte] & (0x80u >> from.bit)) == 0) continue;
    BitOffset to = OffsetOf(destination.bit, destination_step, i);
    destination.byte[to.byte] = static_cast<unsigned char>(destination.byte[to.byte] | (0x80u >> to.bit));
  }
}

}  // namespace korval

namespace korval {

namespace {

// Byte values with their bit order reversed.
struct BitReversal {
  unsigned char table[256];
  constexpr BitReversal() : table() {
    for (unsigned v = 0; v < 256; ++v) {
      unsigned r = 0;
      for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
      table[v] = static_cast<unsigned char>(r);
    }
  }
};
constexpr BitReversal kBitReversal;

inline std::uint64_t LoadLittle(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint64_t LoadBig(const unsigned char* p) { return __builtin_bswap64(LoadLittle(p)); }
inline void StoreBig(unsigned char* p, std::uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
// Each byte's bits in reverse order.
inline std::uint64_t ReverseBitsOfBytes(std::uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// The 8 x 8 bit matrix in `x` (row r in byte 7 - r, column c in bit 7 - c
// of its byte) transposed, by three exchanges of 1, 2 and 4 bit squares.
inline std::uint64_t TransposeBitMatrix(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}


}  // namespace

void MirrorBits(std::uint32_t count, const unsigned char* line, unsigned char* row) {
  ActiveXferKernels().mirror_bits(count, line, row);
}

void MirrorBitsFrom(std::uint32_t count, const unsigned char* line, unsigned char* row, std::uint32_t first_byte) {
  if (count == 0) return;
  // Reversing the line's bytes and the bits of each reverses all its bits
  // (padding included); shifting left by the padding puts pixel count - 1
  // at column 0 and drops the bits beyond the line.
  const std::uint32_t bytes = (count + 7) / 8;
  const std::uint32_t pad = bytes * 8 - count;
  std::uint32_t i = first_byte;
  // Eight bytes a step while the eight after them are whole too: the bits
  // of a word (read big-endian) reversed are its bytes' bits reversed, read
  // little-endian.
  if (i + 16 <= bytes) {
    std::uint64_t here = ReverseBitsOfBytes(LoadLittle(line + bytes - 8 - i));
    for (; i + 16 <= bytes; i += 8) {
      const std::uint64_t next = ReverseBitsOfBytes(LoadLittle(line + bytes - 16 - i));
      const std::uint64_t value = pad == 0 ? here : (here << pad) | (next >> (64 - pad));
      StoreBig(row + i, LoadBig(row + i) | value);
      here = next;
    }
  }
  for (; i < bytes; ++i) {
    unsigned here = kBitReversal.table[line[bytes - 1 - i]];
    unsigned next = i + 1 < bytes ? kBitReversal.table[line[bytes - 2 - i]] : 0;
    unsigned value = pad == 0 ? here : ((here << pad) | (next >> (8 - pad))) & 0xFFu;
    row[i] = static_cast<unsigned char>(row[i] | value);
  }
}

void TransposeBits(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows, std::uint32_t first_column,
                   const unsigned char* source, std::ptrdiff_t pitch, std::uint32_t first_byte) {
  ActiveXferKernels().transpose_bits(pixels, lines, rows, first_column, source, pitch, first_byte);
}

void TransposeBitsScalar(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows,
                         std::uint32_t first_column, const unsigned char* source, std::ptrdiff_t pitch,
                         std::uint32_t first_byte) {
  for (std::uint32_t group = 0; group * 8 < pixels; ++group) {
    const std::uint32_t n = pixels - group * 8 < 8 ? pixels - group * 8 : 8;
    TransposeBitColumn(n, lines, rows + group * 8, first_column, source, pitch, first_byte + group);
  }
}

void TransposeBitColumn(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows,
                        std::uint32_t first_column, const unsigned char* source, std::ptrdiff_t pitch,
                        std::uint32_t first_byte) {
  // 64 lines at a time, each row's 64 bits kept in a register (bits of a
  // pixel beyond `pixels` in the source byte are transposed too but never
  // stored).
  for (std::uint32_t chunk = 0; chunk < lines; chunk += 64) {
    const std::uint32_t chunk_lines = lines - chunk < 64 ? lines - chunk : 64;
    std::uint64_t columns[8] = {};
    for (std::uint32_t k0 = 0; k0 < chunk_lines; k0 += 8) {
      std::uint64_t block = 0;
      const std::uint32_t n = chunk_lines - k0 < 8 ? chunk_lines - k0 : 8;
      const unsigned char* from = source + static_cast<std::ptrdiff_t>(chunk + k0) * pitch + first_byte;
      for (std::uint32_t j = 0; j < n; ++j) block |= static_cast<std::uint64_t>(from[j * pitch]) << (56 - 8 * j);
      block = TransposeBitMatrix(block);
      for (std::uint32_t i = 0; i < 8; ++i) columns[i] |= ((block >> (56 - 8 * i)) & 0xFFu) << (56 - k0);
    }
    for (std::uint32_t i = 0; i < pixels; ++i) OrWordAt(rows[i], first_column + chunk, columns[i], chunk_lines);
  }
}

}  // namespace korval
