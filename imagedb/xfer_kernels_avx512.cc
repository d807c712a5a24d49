// SPDX-License-Identifier: MIT
// The AVX-512 pixel copy kernels (F, BW, VBMI and GFNI): the kernels whose
// time is their instruction count, 64 bytes a step.
//   - 1-bit mirrored rows: one byte permute reverses 64 bytes and one
//     affine transform per byte reverses their bits and shifts them by the
//     padding at once (the bits coming in from the next byte are a second
//     transform of the same bytes read one further on).
//   - 8-bit transposes: four 16 x 16 byte blocks transposed side by side,
//     one per 128-bit lane, with the unpacks of the SSSE3 kernel; the lanes
//     of a block of 64 lines then are 64 consecutive bytes of one row.
//   - 1-bit transposes: the same byte transpose gives one byte column of
//     64 lines a vector, whose sign bits are one pixel's 64 columns.
// Everything else is the AVX2 table's, and the edges of every block go
// through the SSSE3 kernels. Each function carries its own target
// attribute, so this file builds for any x86-64 processor and runs only
// where the dispatch found all four extensions.
#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 headers fill the unused operand of the unmasked
// intrinsics with an undefined value and then warn about it (fixed in GCC
// 13): the warning says nothing about this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

#include <cstdint>

#include "imagedb/xfer_kernels.h"

namespace korval {

#if defined(__x86_64__) || defined(__i386__)

namespace {

#define KORVAL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

KORVAL_AVX512 inline __m512i Load(const unsigned char* p) { return _mm512_loadu_si512(p); }
KORVAL_AVX512 inline void Store(unsigned char* p, __m512i v) { _mm512_storeu_si512(p, v); }

// The affine matrix whose transform maps each byte x to the byte with bit
// i (counted from the least significant) equal to bit source[i] of x, or
// to 0 where source[i] is negative. Row i of the matrix is byte 7 - i.
std::uint64_t BitMatrix(const int (&source)[8]) {
  std::uint64_t matrix = 0;
  for (int i = 0; i < 8; ++i) {
    if (source[i] >= 0) matrix |= std::uint64_t{1} << (source[i] + 8 * (7 - i));
  }
  return matrix;
}

// Output byte j of a mirrored 1-bit row is (r[j] << pad) | (r[j + 1] >>
// (8 - pad)), r being the line's bytes from the last on with their bits
// reversed: bit i of it is bit 7 - i + pad of byte j (from the end) for i
// >= pad, and bit pad - 1 - i of byte j + 1 below that.
KORVAL_AVX512 void MirrorBits(std::uint32_t count, const unsigned char* line, unsigned char* row) {
  const std::uint32_t bytes = (count + 7) / 8;
  if (bytes < 65) {
    Ssse3XferKernels()->mirror_bits(count, line, row);
    return;
  }
  const int pad = static_cast<int>(bytes * 8 - count);
  int here_bits[8], next_bits[8];
  for (int i = 0; i < 8; ++i) {
    here_bits[i] = i >= pad ? 7 - i + pad : -1;
    next_bits[i] = i < pad ? pad - 1 - i : -1;
  }
  const __m512i here_matrix = _mm512_set1_epi64(static_cast<long long>(BitMatrix(here_bits)));
  const __m512i next_matrix = _mm512_set1_epi64(static_cast<long long>(BitMatrix(next_bits)));
  const __m512i reverse = _mm512_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                                          40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58,
                                          59, 60, 61, 62, 63);
  // Output bytes at to at + 63 take line bytes bytes - 65 - at to bytes - 1
  // - at; the last block ends one byte short of the row, overlapping the
  // one before (ORing the same bits twice changes nothing), and the last
  // byte is the scalar kernel's.
  auto block = [&](std::uint32_t at) KORVAL_AVX512 {
    const __m512i here = _mm512_permutexvar_epi8(reverse, Load(line + bytes - 64 - at));
    const __m512i next = _mm512_permutexvar_epi8(reverse, Load(line + bytes - 65 - at));
    const __m512i value = _mm512_ternarylogic_epi64(_mm512_gf2p8affine_epi64_epi8(here, here_matrix, 0),
                                                    _mm512_gf2p8affine_epi64_epi8(next, next_matrix, 0),
                                                    Load(row + at), 0xFE);
    Store(row + at, value);
  };
  std::uint32_t at = 0;
  for (; at + 65 <= bytes; at += 64) block(at);
  if (at < bytes - 1) block(bytes - 65);
  MirrorBitsFrom(count, line, row, bytes - 1);
}

// Transposes the sixteen 16 x 16 byte blocks of a[0..15] lane by lane: in
// every 128-bit lane, byte p of vector m goes to byte m of vector p.
KORVAL_AVX512 void TransposeLanes16(__m512i* a) {
  __m512i t[16];
  for (int j = 0; j < 8; ++j) {
    t[2 * j] = _mm512_unpacklo_epi8(a[2 * j], a[2 * j + 1]);
    t[2 * j + 1] = _mm512_unpackhi_epi8(a[2 * j], a[2 * j + 1]);
  }
  for (int g = 0; g < 4; ++g) {
    __m512i* q = t + 4 * g;
    a[4 * g] = _mm512_unpacklo_epi16(q[0], q[2]);
    a[4 * g + 1] = _mm512_unpackhi_epi16(q[0], q[2]);
    a[4 * g + 2] = _mm512_unpacklo_epi16(q[1], q[3]);
    a[4 * g + 3] = _mm512_unpackhi_epi16(q[1], q[3]);
  }
  for (int h = 0; h < 2; ++h) {
    __m512i* u = a + 8 * h;
    for (int p = 0; p < 4; ++p) {
      t[8 * h + 2 * p] = _mm512_unpacklo_epi32(u[p], u[p + 4]);
      t[8 * h + 2 * p + 1] = _mm512_unpackhi_epi32(u[p], u[p + 4]);
    }
  }
  for (int p = 0; p < 8; ++p) {
    a[2 * p] = _mm512_unpacklo_epi64(t[p], t[p + 8]);
    a[2 * p + 1] = _mm512_unpackhi_epi64(t[p], t[p + 8]);
  }
}

// Sixteen bytes of each of four lines, line `line(lane)` in each lane.
template <typename LineOf>
KORVAL_AVX512 inline __m512i LoadLanes(const unsigned char* source, std::ptrdiff_t pitch, LineOf line) {
  auto at = [&](int lane) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + static_cast<std::ptrdiff_t>(line(lane)) * pitch));
  };
  __m512i v = _mm512_castsi128_si512(at(0));
  v = _mm512_inserti32x4(v, at(1), 1);
  v = _mm512_inserti32x4(v, at(2), 2);
  return _mm512_inserti32x4(v, at(3), 3);
}

// 8-bit tiles in blocks of 16 pixels and 64 lines; the lines after the
// last whole block of 64 and the pixels after the last whole 16 go to the
// SSSE3 kernel.
KORVAL_AVX512 void Transpose1(unsigned char* const* rows, const unsigned char* source, std::ptrdiff_t pitch,
                              std::uint32_t pixels, std::uint32_t lines) {
  const XferKernels::Transpose rest = Ssse3XferKernels()->transpose[0][0];
  const std::uint32_t block_pixels = pixels / 16 * 16;
  const std::uint32_t block_lines = lines / 64 * 64;
  if (block_pixels == 0 || block_lines == 0) {
    rest(rows, source, pitch, pixels, lines);
    return;
  }
  for (std::uint32_t i0 = 0; i0 < block_pixels; i0 += 16) {
    for (std::uint32_t k0 = 0; k0 < block_lines; k0 += 64) {
      const unsigned char* from = source + i0 + static_cast<std::ptrdiff_t>(k0) * pitch;
      __m512i a[16];
      for (int m = 0; m < 16; ++m) a[m] = LoadLanes(from, pitch, [m](int lane) { return 16 * lane + m; });
      TransposeLanes16(a);
      for (int p = 0; p < 16; ++p) Store(rows[i0 + p] + k0, a[p]);
    }
    if (block_lines < lines) {
      unsigned char* shifted[16];
      for (int p = 0; p < 16; ++p) shifted[p] = rows[i0 + p] + block_lines;
      rest(shifted, source + i0 + static_cast<std::ptrdiff_t>(block_lines) * pitch, pitch, 16, lines - block_lines);
    }
  }
  if (block_pixels < pixels) rest(rows + block_pixels, source + block_pixels, pitch, pixels - block_pixels, lines);
}

// 1-bit tiles of 128 pixels (16 source bytes), 64 lines a block: the lines
// loaded last first, so that after the byte transpose byte q of vector p
// is byte p of line 63 - q, and the sign bits of vector p are pixel 8p's
// 64 columns with the first line in the top bit; adding the vector to
// itself brings the next pixel's bit up. The lines after the last whole
// block, and tiles of fewer pixels, go to the SSSE3 kernel.
KORVAL_AVX512 void TransposeBits(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows,
                                 std::uint32_t first_column, const unsigned char* source, std::ptrdiff_t pitch,
                                 std::uint32_t first_byte) {
  const XferKernels::BitTranspose rest = Ssse3XferKernels()->transpose_bits;
  if (pixels < kXferBitTile) {
    rest(pixels, lines, rows, first_column, source, pitch, first_byte);
    return;
  }
  const std::uint32_t block_lines = lines / 64 * 64;
  for (std::uint32_t chunk = 0; chunk < block_lines; chunk += 64) {
    const unsigned char* from = source + static_cast<std::ptrdiff_t>(chunk) * pitch + first_byte;
    __m512i a[16];
    for (int m = 0; m < 16; ++m) a[m] = LoadLanes(from, pitch, [m](int lane) { return 63 - 16 * lane - m; });
    TransposeLanes16(a);
    for (int p = 0; p < 16; ++p) {
      __m512i v = a[p];
      for (int b = 0; b < 8; ++b) {
        OrWordAt(rows[8 * p + b], first_column + chunk, _mm512_movepi8_mask(v), 64);
        v = _mm512_add_epi8(v, v);
      }
    }
  }
  if (block_lines < lines) {
    rest(pixels, lines - block_lines, rows, first_column + block_lines,
         source + static_cast<std::ptrdiff_t>(block_lines) * pitch, pitch, first_byte);
  }
}

XferKernels MakeAvx512() {
  XferKernels table = *Avx2XferKernels();
  table.name = "avx512";
  table.mirror_bits = MirrorBits;
  for (int swap = 0; swap < 2; ++swap) table.transpose[0][swap] = Transpose1;
  table.transpose_bits = TransposeBits;
  return table;
}

}  // namespace

const XferKernels* Avx512XferKernels() {
  static const XferKernels table = MakeAvx512();
  return &table;
}

#else

const XferKernels* Avx512XferKernels() { return nullptr; }

#endif

}  // namespace korval
