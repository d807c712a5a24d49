// SPDX-License-Identifier: MIT
// The pixel copy kernels of the transfer image write path, one table per
// instruction set (scalar, SSSE3, AVX2, AVX-512), and the one place that chooses
// the table for this processor.
//
// Every table gives the same bytes for the same call; the vector ones only
// do it faster. The choice is made once, at the first use: the best table
// the processor runs, unless the environment variable KORVAL_SIMD names
// another one it runs ("scalar", "ssse3", "avx2", "avx512"). Tests install a table
// for a scope with ScopedXferKernels.
//
// Kernels are pure functions; the caller guarantees that every addressed
// byte lies in its buffer and that source and destination do not overlap.
#ifndef KORVAL_IMAGEDB_XFER_KERNELS_H_
#define KORVAL_IMAGEDB_XFER_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korval {

// The whole-byte pixel sizes a transfer image stores: 8-bit grey, 16-bit
// grey, 24-bit and 48-bit colour.
enum class PixelClass { k1 = 0, k2 = 1, k3 = 2, k6 = 3 };
constexpr std::uint32_t kPixelClasses = 4;

// The most destination rows the transfer image hands one Transpose call:
// a tile whose rows stay in the cache while the batch's lines pass by.
constexpr std::uint32_t kXferTransposeTile = 16;

// The class of a pixel of `pixel_size` bytes; false for any other size.
bool PixelClassOf(std::uint32_t pixel_size, PixelClass* pixel_class);

struct XferKernels {
  // Copies `count` consecutive pixels from `source` to `destination`, in
  // the same order (`mirror` false) or reversed, pixel i landing at
  // destination + (count - 1 - i) * size. With `swap`, 3-byte pixels get
  // their bytes reversed and 6-byte pixels their three 16-bit samples
  // (each sample keeping its two bytes); other sizes ignore it.
  using RowCopy = void (*)(unsigned char* destination, const unsigned char* source, std::uint32_t count);
  // For i < pixels and k < lines: pixel i of line k, at
  // source + k * pitch + i * size (pitch may be negative), to
  // rows[i] + k * size, samples reversed as above with `swap`.
  using Transpose = void (*)(unsigned char* const* rows, const unsigned char* source, std::ptrdiff_t pitch,
                             std::uint32_t pixels, std::uint32_t lines);

  // ORs pixel x of a 1-bit `line` of `count` pixels into column
  // count - 1 - x of `row`; bits of the line beyond its pixels are never
  // copied.
  using BitMirror = void (*)(std::uint32_t count, const unsigned char* line, unsigned char* row);
  // For i < pixels (up to kXferBitTile) and k < lines: pixel
  // 8 * first_byte + i of line k (its byte at source + k * pitch +
  // first_byte) ORed into bit first_column + k of rows[i].
  using BitTranspose = void (*)(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows,
                                std::uint32_t first_column, const unsigned char* source, std::ptrdiff_t pitch,
                                std::uint32_t first_byte);

  const char* name;
  RowCopy row[kPixelClasses][2 /*swap*/][2 /*mirror*/];
  Transpose transpose[kPixelClasses][2 /*swap*/];
  BitMirror mirror_bits;
  BitTranspose transpose_bits;
};

// The most rows of a 1-bit image one BitTranspose call writes: 16 source
// bytes of every line.
constexpr std::uint32_t kXferBitTile = 128;

// The scalar BitTranspose, and the same for at most 8 pixels (one source
// byte of each line).
void TransposeBitsScalar(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows,
                         std::uint32_t first_column, const unsigned char* source, std::ptrdiff_t pitch,
                         std::uint32_t first_byte);
void TransposeBitColumn(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows,
                        std::uint32_t first_column, const unsigned char* source, std::ptrdiff_t pitch,
                        std::uint32_t first_byte);
// ORs the first `count` (1 to 64) bits of `word`, from its most significant
// on (the others zero), into `row` from bit `offset` on, touching no byte
// past the last bit. Inline: it runs once per row and batch.
inline void OrWordAt(unsigned char* row, std::uint32_t offset, std::uint64_t word, std::uint32_t count) {
  unsigned char* to = row + offset / 8;
  const std::uint32_t shift = offset % 8;
  const std::uint32_t last = (shift + count - 1) / 8;  // the last byte written, from `to`
  const std::uint64_t high = word >> shift;
  if (last >= 7) {
    std::uint64_t bytes;
    std::memcpy(&bytes, to, 8);
    bytes |= __builtin_bswap64(high);
    std::memcpy(to, &bytes, 8);
  } else {
    for (std::uint32_t b = 0; b <= last; ++b) to[b] = static_cast<unsigned char>(to[b] | (high >> (56 - 8 * b)));
  }
  if (last == 8) to[8] = static_cast<unsigned char>(to[8] | ((word << (8 - shift)) & 0xFFu));
}

// The scalar BitMirror from byte `first_byte` of `row` on (the bytes before
// it are left alone): the vector ones finish their rows with it.
void MirrorBitsFrom(std::uint32_t count, const unsigned char* line, unsigned char* row, std::uint32_t first_byte);

// The scalar table, which every processor runs.
const XferKernels& ScalarXferKernels();

// The tables this processor runs, best last; the scalar one first.
std::uint32_t AvailableXferKernelCount();
const XferKernels& AvailableXferKernels(std::uint32_t index);

// The table `forced` names when the processor runs it, else the best one
// (a null, empty or unknown name is no choice).
const XferKernels& ChooseXferKernels(const char* forced);

// The table in use: chosen once from KORVAL_SIMD, or the one a
// ScopedXferKernels installed.
const XferKernels& ActiveXferKernels();

// Installs `kernels` as the table in use until destroyed, then restores
// the previous one. Like ScopedEnv: install before starting threads that
// copy pixels, restore after joining them.
class ScopedXferKernels {
 public:
  explicit ScopedXferKernels(const XferKernels& kernels);
  ~ScopedXferKernels();
  ScopedXferKernels(const ScopedXferKernels&) = delete;
  ScopedXferKernels& operator=(const ScopedXferKernels&) = delete;

 private:
  const XferKernels* previous_;
};

// The vector tables, in their own files; null when not built.
const XferKernels* Ssse3XferKernels();
const XferKernels* Avx2XferKernels();
// AVX-512 F, BW and VBMI with GFNI.
const XferKernels* Avx512XferKernels();

}  // namespace korval

#endif  // KORVAL_IMAGEDB_XFER_KERNELS_H_
