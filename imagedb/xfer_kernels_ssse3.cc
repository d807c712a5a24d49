// SPDX-License-Identifier: MIT
// The SSSE3 pixel copy kernels: byte shuffles for mirrored rows and the
// sample reversal, and block transposes (16 x 16 bytes, 8 x 8 words, 4 x 4
// three-byte pixels widened to 32 bits) for the transposing codes. Each
// function carries its own target attribute, so this file builds for any
// x86-64 processor and runs only where the dispatch found SSSE3. Pixels
// left over at the edges go through the scalar kernels.
//
// Rows are written upwards. Stores may run past the pixels they hold by a
// few bytes, always onto pixels of the same run that a later step writes
// again.
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include <cstring>
#include <initializer_list>

#include "imagedb/xfer_kernels.h"

namespace korval {

#if defined(__x86_64__) || defined(__i386__)

namespace {

#define KORVAL_SSSE3 __attribute__((target("ssse3")))

KORVAL_SSSE3 inline __m128i Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KORVAL_SSSE3 inline void Store(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
KORVAL_SSSE3 inline __m128i Bytes(const signed char (&b)[16]) {
  return _mm_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                       b[14], b[15]);
}

// Mirrored rows of 1- and 2-byte pixels: a whole vector reversed.
template <std::size_t kSize>
KORVAL_SSSE3 void MirrorSmall(unsigned char* destination, const unsigned char* source, std::uint32_t count) {
  constexpr std::uint32_t kStep = 16 / kSize;
  const __m128i reverse = kSize == 1 ? Bytes({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0})
                                     : Bytes({14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1});
  // Upwards in the destination, like every row kernel: source blocks from
  // the end of the line.
  std::uint32_t j = 0;
  for (; j + kStep <= count; j += kStep) {
    Store(destination + j * kSize, _mm_shuffle_epi8(Load(source + (count - j - kStep) * kSize), reverse));
  }
  ScalarXferKernels().row[kSize == 1 ? 0 : 1][0][1](destination + j * kSize, source, count - j);
}

// 3-byte pixels, five a vector, written upwards: the sixteenth byte stored
// is the next pixel's first, written again by the next step. Mirrored, the
// five pixels are read from one byte below them, so that no byte past the
// line is read.
template <bool kSwap, bool kMirror>
KORVAL_SSSE3 void Row3(unsigned char* destination, const unsigned char* source, std::uint32_t count) {
  __m128i shuffle;
  if constexpr (!kMirror) {
    shuffle = Bytes({2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15});
  } else if constexpr (kSwap) {
    shuffle = Bytes({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  } else {
    shuffle = Bytes({13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, 0});
  }
  std::uint32_t j = 0;
  for (; j + 6 <= count; j += 5) {
    const unsigned char* from = kMirror ? source + (count - j - 5) * 3 - 1 : source + j * 3;
    Store(destination + j * 3, _mm_shuffle_epi8(Load(from), shuffle));
  }
  ScalarXferKernels().row[2][kSwap][kMirror](destination + j * 3, kMirror ? source : source + j * 3, count - j);
}

// 6-byte pixels, two a vector, as Row3 (mirrored, read from four bytes
// below them).
template <bool kSwap, bool kMirror>
KORVAL_SSSE3 void Row6(unsigned char* destination, const unsigned char* source, std::uint32_t count) {
  __m128i shuffle;
  if constexpr (!kMirror) {
    shuffle = Bytes({4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 6, 7, 12, 13, 14, 15});
  } else if constexpr (kSwap) {
    shuffle = Bytes({14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 0, 1, 2, 3});
  } else {
    shuffle = Bytes({10, 11, 12, 13, 14, 15, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3});
  }
  std::uint32_t j = 0;
  for (; j + 3 <= count; j += 2) {
    const unsigned char* from = kMirror ? source + (count - j - 2) * 6 - 4 : source + j * 6;
    Store(destination + j * 6, _mm_shuffle_epi8(Load(from), shuffle));
  }
  ScalarXferKernels().row[3][kSwap][kMirror](destination + j * 6, kMirror ? source : source + j * 6, count - j);
}

// The edges a block transpose leaves: lines from `done_lines` on for the
// first `done_pixels` pixels, then every line of the remaining pixels.
void TransposeEdges(XferKernels::Transpose scalar, std::size_t size, unsigned char* const* rows,
                    const unsigned char* source, std::ptrdiff_t pitch, std::uint32_t pixels, std::uint32_t lines,
                    std::uint32_t done_pixels, std::uint32_t done_lines) {
  if (done_lines < lines) {
    unsigned char* shifted[kXferTransposeTile];
    for (std::uint32_t at = 0; at < done_pixels; at += kXferTransposeTile) {
      std::uint32_t n = done_pixels - at < kXferTransposeTile ? done_pixels - at : kXferTransposeTile;
      for (std::uint32_t i = 0; i < n; ++i) shifted[i] = rows[at + i] + done_lines * size;
      scalar(shifted, source + at * size + done_lines * pitch, pitch, n, lines - done_lines);
    }
  }
  if (done_pixels < pixels) {
    scalar(rows + done_pixels, source + done_pixels * size, pitch, pixels - done_pixels, lines);
  }
}

KORVAL_SSSE3 void Transpose1(unsigned char* const* rows, const unsigned char* source, std::ptrdiff_t pitch,
                             std::uint32_t pixels, std::uint32_t lines) {
  const std::uint32_t block_pixels = pixels / 16 * 16;
  const std::uint32_t block_lines = lines / 16 * 16;
  for (std::uint32_t i0 = 0; i0 < block_pixels; i0 += 16) {
    for (std::uint32_t k0 = 0; k0 < block_lines; k0 += 16) {
      const unsigned char* from = source + i0 + static_cast<std::ptrdiff_t>(k0) * pitch;
      __m128i a[16], t[16];
      for (int k = 0; k < 16; ++k) a[k] = Load(from + k * pitch);
      for (int j = 0; j < 8; ++j) {
        t[2 * j] = _mm_unpacklo_epi8(a[2 * j], a[2 * j + 1]);
        t[2 * j + 1] = _mm_unpackhi_epi8(a[2 * j], a[2 * j + 1]);
      }
      for (int g = 0; g < 4; ++g) {  // lines 4g to 4g + 3
        __m128i* q = t + 4 * g;
        __m128i u0 = _mm_unpacklo_epi16(q[0], q[2]), u1 = _mm_unpackhi_epi16(q[0], q[2]);
        __m128i u2 = _mm_unpacklo_epi16(q[1], q[3]), u3 = _mm_unpackhi_epi16(q[1], q[3]);
        a[4 * g] = u0;
        a[4 * g + 1] = u1;
        a[4 * g + 2] = u2;
        a[4 * g + 3] = u3;
      }
      for (int h = 0; h < 2; ++h) {  // lines 8h to 8h + 7
        __m128i* u = a + 8 * h;
        for (int p = 0; p < 4; ++p) {
          t[8 * h + 2 * p] = _mm_unpacklo_epi32(u[p], u[p + 4]);
          t[8 * h + 2 * p + 1] = _mm_unpackhi_epi32(u[p], u[p + 4]);
        }
      }
      for (int p = 0; p < 8; ++p) {
        Store(rows[i0 + 2 * p] + k0, _mm_unpacklo_epi64(t[p], t[p + 8]));
        Store(rows[i0 + 2 * p + 1] + k0, _mm_unpackhi_epi64(t[p], t[p + 8]));
      }
    }
  }
  TransposeEdges(ScalarXferKernels().transpose[0][0], 1, rows, source, pitch, pixels, lines, block_pixels,
                 block_lines);
}

KORVAL_SSSE3 void Transpose2(unsigned char* const* rows, const unsigned char* source, std::ptrdiff_t pitch,
                             std::uint32_t pixels, std::uint32_t lines) {
  const std::uint32_t block_pixels = pixels / 8 * 8;
  const std::uint32_t block_lines = lines / 8 * 8;
  for (std::uint32_t i0 = 0; i0 < block_pixels; i0 += 8) {
    for (std::uint32_t k0 = 0; k0 < block_lines; k0 += 8) {
      const unsigned char* from = source + i0 * 2 + static_cast<std::ptrdiff_t>(k0) * pitch;
      __m128i a[8], t[8];
      for (int k = 0; k < 8; ++k) a[k] = Load(from + k * pitch);
      for (int j = 0; j < 4; ++j) {
        t[2 * j] = _mm_unpacklo_epi16(a[2 * j], a[2 * j + 1]);
        t[2 * j + 1] = _mm_unpackhi_epi16(a[2 * j], a[2 * j + 1]);
      }
      for (int g = 0; g < 2; ++g) {  // lines 4g to 4g + 3
        __m128i* q = t + 4 * g;
        a[4 * g] = _mm_unpacklo_epi32(q[0], q[2]);
        a[4 * g + 1] = _mm_unpackhi_epi32(q[0], q[2]);
        a[4 * g + 2] = _mm_unpacklo_epi32(q[1], q[3]);
        a[4 * g + 3] = _mm_unpackhi_epi32(q[1], q[3]);
      }
      for (int p = 0; p < 4; ++p) {
        Store(rows[i0 + 2 * p] + k0 * 2, _mm_unpacklo_epi64(a[p], a[p + 4]));
        Store(rows[i0 + 2 * p + 1] + k0 * 2, _mm_unpackhi_epi64(a[p], a[p + 4]));
      }
    }
  }
  TransposeEdges(ScalarXferKernels().transpose[1][0], 2, rows, source, pitch, pixels, lines, block_pixels,
                 block_lines);
}

// Four 3-byte pixels read exactly (no byte beyond them).
KORVAL_SSSE3 inline __m128i Load12(const unsigned char* p) {
  std::int32_t tail;
  std::memcpy(&tail, p + 8, 4);
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(tail));
}

KORVAL_SSSE3 inline void Store12(unsigned char* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  std::int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  std::memcpy(p + 8, &tail, 4);
}

// 3-byte pixels widened to 32 bits (the reversal done by the same
// shuffle), transposed as 4 x 4 words and narrowed again.
template <bool kSwap>
KORVAL_SSSE3 void Transpose3(unsigned char* const* rows, const unsigned char* source, std::ptrdiff_t pitch,
                             std::uint32_t pixels, std::uint32_t lines) {
  const __m128i widen = kSwap ? Bytes({2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1})
                              : Bytes({0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1});
  const __m128i narrow = Bytes({0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1});
  const std::uint32_t block_pixels = pixels / 4 * 4;
  const std::uint32_t block_lines = lines / 4 * 4;
  for (std::uint32_t i0 = 0; i0 < block_pixels; i0 += 4) {
    for (std::uint32_t k0 = 0; k0 < block_lines; k0 += 4) {
      const unsigned char* from = source + i0 * 3 + static_cast<std::ptrdiff_t>(k0) * pitch;
      __m128i a0 = _mm_shuffle_epi8(Load12(from), widen);
      __m128i a1 = _mm_shuffle_epi8(Load12(from + pitch), widen);
      __m128i a2 = _mm_shuffle_epi8(Load12(from + 2 * pitch), widen);
      __m128i a3 = _mm_shuffle_epi8(Load12(from + 3 * pitch), widen);
      __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpackhi_epi32(a0, a1);
      __m128i t2 = _mm_unpacklo_epi32(a2, a3), t3 = _mm_unpackhi_epi32(a2, a3);
      Store12(rows[i0] + k0 * 3, _mm_shuffle_epi8(_mm_unpacklo_epi64(t0, t2), narrow));
      Store12(rows[i0 + 1] + k0 * 3, _mm_shuffle_epi8(_mm_unpackhi_epi64(t0, t2), narrow));
      Store12(rows[i0 + 2] + k0 * 3, _mm_shuffle_epi8(_mm_unpacklo_epi64(t1, t3), narrow));
      Store12(rows[i0 + 3] + k0 * 3, _mm_shuffle_epi8(_mm_unpackhi_epi64(t1, t3), narrow));
    }
  }
  TransposeEdges(ScalarXferKernels().transpose[2][kSwap], 3, rows, source, pitch, pixels, lines, block_pixels,
                 block_lines);
}

// 1-bit mirrored rows, 16 bytes a step: the bytes reversed by one shuffle
// and their bits by two nibble look-ups, then shifted left by the padding
// with the bits coming in from the byte after (read reversed as well, one
// byte further on).
KORVAL_SSSE3 inline __m128i ReverseBytesAndBits(__m128i v) {
  const __m128i reverse = Bytes({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i high_of = Bytes({0x00, static_cast<signed char>(0x80), 0x40, static_cast<signed char>(0xC0), 0x20,
                                 static_cast<signed char>(0xA0), 0x60, static_cast<signed char>(0xE0), 0x10,
                                 static_cast<signed char>(0x90), 0x50, static_cast<signed char>(0xD0), 0x30,
                                 static_cast<signed char>(0xB0), 0x70, static_cast<signed char>(0xF0)});
  const __m128i low_of = Bytes({0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF});
  v = _mm_shuffle_epi8(v, reverse);
  __m128i high = _mm_shuffle_epi8(high_of, _mm_and_si128(v, low_nibbles));
  __m128i low = _mm_shuffle_epi8(low_of, _mm_and_si128(_mm_srli_epi16(v, 4), low_nibbles));
  return _mm_or_si128(high, low);
}

KORVAL_SSSE3 void MirrorBits(std::uint32_t count, const unsigned char* line, unsigned char* row) {
  if (count == 0) return;
  const std::uint32_t bytes = (count + 7) / 8;
  const std::uint32_t pad = bytes * 8 - count;
  const __m128i left = _mm_cvtsi32_si128(static_cast<int>(pad));
  const __m128i right = _mm_cvtsi32_si128(static_cast<int>(8 - pad));
  const __m128i keep_left = _mm_set1_epi8(static_cast<char>((0xFFu << pad) & 0xFFu));
  const __m128i keep_right = _mm_set1_epi8(static_cast<char>(0xFFu >> (8 - pad)));
  std::uint32_t i = 0;
  if (bytes >= 32) {
    // Output bytes i to i + 15 need reversed bytes i to i + 16: the
    // sixteen of this step and the first of the next.
    __m128i here = ReverseBytesAndBits(Load(line + bytes - 16));
    for (; i + 32 <= bytes; i += 16) {
      const __m128i after = ReverseBytesAndBits(Load(line + bytes - 32 - i));
      __m128i value = here;
      if (pad != 0) {
        const __m128i next = _mm_alignr_epi8(after, here, 1);
        value = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(here, left), keep_left),
                             _mm_and_si128(_mm_srl_epi16(next, right), keep_right));
      }
      Store(row + i, _mm_or_si128(Load(row + i), value));
      here = after;
    }
  }
  // The last whole blocks, the second ending one byte short of the row:
  // ORing the same bits twice where they overlap changes nothing.
  for (std::uint32_t at : {i, bytes >= 17 ? bytes - 17 : i}) {
    if (at + 17 > bytes) break;
    const __m128i here = ReverseBytesAndBits(Load(line + bytes - 16 - at));
    __m128i value = here;
    if (pad != 0) {
      const __m128i next = ReverseBytesAndBits(Load(line + bytes - 17 - at));
      value = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(here, left), keep_left),
                           _mm_and_si128(_mm_srl_epi16(next, right), keep_right));
    }
    Store(row + at, _mm_or_si128(Load(row + at), value));
    i = at + 16;
  }
  MirrorBitsFrom(count, line, row, i);
}

// 1-bit transposes, 16 lines of 16 source bytes a block: the bytes are
// transposed as in Transpose1 (lines in reverse order), so that the sign
// bits of one byte column, gathered by movemask, are one pixel's 16
// columns with the first line in the top bit; adding the column to itself
// brings the next pixel's bit up. 64 lines are collected per row before
// they are ORed in.
KORVAL_SSSE3 void TransposeBytes16(__m128i* a) {
  __m128i t[16];
  for (int j = 0; j < 8; ++j) {
    t[2 * j] = _mm_unpacklo_epi8(a[2 * j], a[2 * j + 1]);
    t[2 * j + 1] = _mm_unpackhi_epi8(a[2 * j], a[2 * j + 1]);
  }
  for (int g = 0; g < 4; ++g) {
    __m128i* q = t + 4 * g;
    a[4 * g] = _mm_unpacklo_epi16(q[0], q[2]);
    a[4 * g + 1] = _mm_unpackhi_epi16(q[0], q[2]);
    a[4 * g + 2] = _mm_unpacklo_epi16(q[1], q[3]);
    a[4 * g + 3] = _mm_unpackhi_epi16(q[1], q[3]);
  }
  for (int h = 0; h < 2; ++h) {
    __m128i* u = a + 8 * h;
    for (int p = 0; p < 4; ++p) {
      t[8 * h + 2 * p] = _mm_unpacklo_epi32(u[p], u[p + 4]);
      t[8 * h + 2 * p + 1] = _mm_unpackhi_epi32(u[p], u[p + 4]);
    }
  }
  for (int p = 0; p < 8; ++p) {
    a[2 * p] = _mm_unpacklo_epi64(t[p], t[p + 8]);
    a[2 * p + 1] = _mm_unpackhi_epi64(t[p], t[p + 8]);
  }
}

KORVAL_SSSE3 void TransposeBits(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows,
                                std::uint32_t first_column, const unsigned char* source, std::ptrdiff_t pitch,
                                std::uint32_t first_byte) {
  if (pixels < kXferBitTile) {
    TransposeBitsScalar(pixels, lines, rows, first_column, source, pitch, first_byte);
    return;
  }
  const std::uint32_t block_lines = lines / 16 * 16;
  std::uint64_t columns[kXferBitTile];
  for (std::uint32_t chunk = 0; chunk < block_lines; chunk += 64) {
    const std::uint32_t chunk_lines = block_lines - chunk < 64 ? block_lines - chunk : 64;
    for (std::uint32_t r = 0; r < kXferBitTile; ++r) columns[r] = 0;
    for (std::uint32_t k0 = 0; k0 < chunk_lines; k0 += 16) {
      const unsigned char* from = source + static_cast<std::ptrdiff_t>(chunk + k0) * pitch + first_byte;
      __m128i a[16];
      for (int j = 0; j < 16; ++j) a[15 - j] = Load(from + j * pitch);
      TransposeBytes16(a);
      const int place = 48 - static_cast<int>(k0);
      for (int m = 0; m < 16; ++m) {
        __m128i v = a[m];
        for (int p = 0; p < 8; ++p) {
          columns[8 * m + p] |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << place;
          v = _mm_add_epi8(v, v);
        }
      }
    }
    for (std::uint32_t r = 0; r < kXferBitTile; ++r) OrWordAt(rows[r], first_column + chunk, columns[r], chunk_lines);
  }
  if (block_lines < lines) {
    TransposeBitsScalar(pixels, lines - block_lines, rows, first_column + block_lines,
                        source + static_cast<std::ptrdiff_t>(block_lines) * pitch, pitch, first_byte);
  }
}

XferKernels MakeSsse3() {
  XferKernels table = ScalarXferKernels();
  table.name = "ssse3";
  for (int swap = 0; swap < 2; ++swap) {
    table.row[0][swap][1] = MirrorSmall<1>;
    table.row[1][swap][1] = MirrorSmall<2>;
    table.transpose[0][swap] = Transpose1;
    table.transpose[1][swap] = Transpose2;
  }
  table.row[2][1][0] = Row3<true, false>;
  table.row[2][0][1] = Row3<false, true>;
  table.row[2][1][1] = Row3<true, true>;
  table.row[3][1][0] = Row6<true, false>;
  table.row[3][0][1] = Row6<false, true>;
  table.row[3][1][1] = Row6<true, true>;
  table.transpose[2][0] = Transpose3<false>;
  table.transpose[2][1] = Transpose3<true>;
  table.mirror_bits = MirrorBits;
  table.transpose_bits = TransposeBits;
  return table;
}

}  // namespace

const XferKernels* Ssse3XferKernels() {
  static const XferKernels table = MakeSsse3();
  return &table;
}

#else

const XferKernels* Ssse3XferKernels() { return nullptr; }

#endif

}  // namespace korval
