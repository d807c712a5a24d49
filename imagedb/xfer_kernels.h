// SPDX-License-Identifier: MIT
// The pixel copy kernels of the transfer image write path, one table per
// instruction set (scalar, SSSE3, AVX2), and the one place that chooses
// the table for this processor.
//
// Every table gives the same bytes for the same call; the vector ones only
// do it faster. The choice is made once, at the first use: the best table
// the processor runs, unless the environment variable KORVAL_SIMD names
// another one it runs ("scalar", "ssse3", "avx2"). Tests install a table
// for a scope with ScopedXferKernels.
//
// Kernels are pure functions; the caller guarantees that every addressed
// byte lies in its buffer and that source and destination do not overlap.
#ifndef KORVAL_IMAGEDB_XFER_KERNELS_H_
#define KORVAL_IMAGEDB_XFER_KERNELS_H_

#include <cstddef>
#include <cstdint>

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

  const char* name;
  RowCopy row[kPixelClasses][2 /*swap*/][2 /*mirror*/];
  Transpose transpose[kPixelClasses][2 /*swap*/];
};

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

}  // namespace korval

#endif  // KORVAL_IMAGEDB_XFER_KERNELS_H_
