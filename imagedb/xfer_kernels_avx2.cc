// SPDX-License-Identifier: MIT
// The AVX2 pixel copy kernels: mirrored rows and the sample reversal of
// 3-byte pixels, 32 bytes a step. Everything else is the SSSE3 table's
// (every AVX2 processor runs SSSE3). Each function carries its own target
// attribute; rows are written upwards, and spare bytes of a store land on
// pixels of the same run that a later step writes again, as in the SSSE3
// kernels.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cstring>

#include "imagedb/xfer_kernels.h"

namespace korval {

#if defined(__x86_64__) || defined(__i386__)

namespace {

#define KORVAL_AVX2 __attribute__((target("avx2")))

KORVAL_AVX2 inline __m256i Load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KORVAL_AVX2 inline void Store(unsigned char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// The same 16-byte shuffle in both lanes.
KORVAL_AVX2 inline __m256i LaneBytes(const signed char (&b)[16]) {
  return _mm256_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                          b[14], b[15], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                          b[12], b[13], b[14], b[15]);
}

template <std::size_t kSize>
KORVAL_AVX2 void MirrorSmall(unsigned char* destination, const unsigned char* source, std::uint32_t count) {
  constexpr std::uint32_t kStep = 32 / kSize;
  const __m256i reverse = kSize == 1 ? LaneBytes({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0})
                                     : LaneBytes({14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1});
  std::uint32_t j = 0;
  for (; j + kStep <= count; j += kStep) {
    __m256i v = _mm256_shuffle_epi8(Load(source + (count - j - kStep) * kSize), reverse);
    Store(destination + j * kSize, _mm256_permute4x64_epi64(v, 0x4E));
  }
  ScalarXferKernels().row[kSize == 1 ? 0 : 1][0][1](destination + j * kSize, source, count - j);
}

// Eight 3-byte pixels a step: the 32 bytes read are spread so that each
// lane holds four pixels, shuffled within the lanes and gathered again.
// Mirrored, the eight pixels are read from eight bytes below them (so no
// byte past the line is read) and the lanes take the last four first.
template <bool kSwap, bool kMirror>
KORVAL_AVX2 void Row3(unsigned char* destination, const unsigned char* source, std::uint32_t count) {
  const __m256i spread = kMirror ? _mm256_setr_epi32(5, 6, 7, 7, 2, 3, 4, 4) : _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  __m256i shuffle;
  if constexpr (!kMirror) {
    shuffle = LaneBytes({2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1});
  } else if constexpr (kSwap) {
    shuffle = LaneBytes({11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1});
  } else {
    shuffle = LaneBytes({9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1, -1, -1, -1});
  }
  std::uint32_t j = 0;
  for (; j + 11 <= count; j += 8) {
    const unsigned char* from = kMirror ? source + (count - j - 8) * 3 - 8 : source + j * 3;
    __m256i v = _mm256_permutevar8x32_epi32(Load(from), spread);
    Store(destination + j * 3, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuffle), gather));
  }
  ScalarXferKernels().row[2][kSwap][kMirror](destination + j * 3, kMirror ? source : source + j * 3, count - j);
}

// A row copied as it is, 128 bytes a step: stores that are not aligned to
// the cache lines (rows start anywhere) are handled better by vector
// moves than by the string copy the C library picks for rows of this size.
KORVAL_AVX2 void Copy(unsigned char* destination, const unsigned char* source, std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    __m256i a = Load(source + i), b = Load(source + i + 32), c = Load(source + i + 64), d = Load(source + i + 96);
    Store(destination + i, a);
    Store(destination + i + 32, b);
    Store(destination + i + 64, c);
    Store(destination + i + 96, d);
  }
  for (; i + 32 <= bytes; i += 32) Store(destination + i, Load(source + i));
  if (i < bytes) {
    if (bytes >= 32) {
      Store(destination + bytes - 32, Load(source + bytes - 32));
    } else {
      std::memcpy(destination + i, source + i, bytes - i);
    }
  }
}

template <std::size_t kSize>
KORVAL_AVX2 void Forward(unsigned char* destination, const unsigned char* source, std::uint32_t count) {
  Copy(destination, source, static_cast<std::size_t>(count) * kSize);
}

XferKernels MakeAvx2() {
  XferKernels table = *Ssse3XferKernels();
  table.name = "avx2";
  for (int swap = 0; swap < 2; ++swap) {
    table.row[0][swap][1] = MirrorSmall<1>;
    table.row[1][swap][1] = MirrorSmall<2>;
  }
  table.row[2][1][0] = Row3<true, false>;
  table.row[2][0][1] = Row3<false, true>;
  table.row[2][1][1] = Row3<true, true>;
  for (int swap = 0; swap < 2; ++swap) {
    table.row[0][swap][0] = Forward<1>;
    table.row[1][swap][0] = Forward<2>;
  }
  table.row[2][0][0] = Forward<3>;
  table.row[3][0][0] = Forward<6>;
  return table;
}

}  // namespace

const XferKernels* Avx2XferKernels() {
  static const XferKernels table = MakeAvx2();
  return &table;
}

#else

const XferKernels* Avx2XferKernels() { return nullptr; }

#endif

}  // namespace korval
