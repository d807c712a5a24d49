// SPDX-License-Identifier: MIT
// Copying runs of pixels between a scan line and a stored row: whole-byte
// pixels with optional reversal of the three samples of RGB pixels, and
// single-bit pixels. Whole-byte runs go through the kernels in use
// (xfer_kernels.h).
//
// Pure functions; the caller guarantees that every addressed pixel lies in
// its buffer (positions are formed only for the pixels copied, so a run may
// start at the last pixel of a buffer and step backwards).
#ifndef KORVAL_IMAGEDB_XFER_COPY_H_
#define KORVAL_IMAGEDB_XFER_COPY_H_

#include <cstddef>
#include <cstdint>

#include "imagedb/xfer_kernels.h"

namespace korval {

// Copies `count` pixels of `pixel_size` bytes; pixel i is read at
// source + i * source_step and written at destination + i * destination_step
// (steps in bytes, possibly negative). With `swap` set, 3-byte pixels are
// written with their bytes reversed and 6-byte pixels with their three
// 16-bit samples reversed (each sample's two bytes kept); other pixels are
// copied as they are. A run needing no reordering is one block copy.
void CopyPixels(std::uint32_t count, std::uint32_t pixel_size, bool swap, unsigned char* destination,
                std::ptrdiff_t destination_step, const unsigned char* source, std::ptrdiff_t source_step);

// The kernel CopyPixels runs for a forward run (both steps the pixel
// size), for a caller that copies one run in many pieces: each piece of
// whole pixels gives the same bytes as CopyPixels of that piece. Null for
// a pixel size without one.
XferKernels::RowCopy ForwardRowKernel(std::uint32_t pixel_size, bool swap);

// For i < pixels and k < lines: pixel i of line k (at source + k * pitch +
// i * pixel_size; pitch may be negative) to rows[i] + k * pixel_size, with
// the reversal of CopyPixels. A batch of scan lines written across the
// picture's rows, a tile of rows at a time.
void TransposePixels(std::uint32_t pixels, std::uint32_t lines, std::uint32_t pixel_size, bool swap,
                     unsigned char* const* rows, const unsigned char* source, std::ptrdiff_t pitch);

// How a bit position moves from one pixel to the next: by whole bits along
// a line (to the next or previous byte past its last or first bit), or by
// whole bytes keeping the bit (from one line to the next). The two are kept
// apart on purpose: a byte step of 1 is not a bit step.
struct BitStep {
  enum class Unit { kBits, kBytes };
  Unit unit;
  std::ptrdiff_t amount;

  static BitStep Bits(std::ptrdiff_t bits) { return {Unit::kBits, bits}; }
  static BitStep Bytes(std::ptrdiff_t bytes) { return {Unit::kBytes, bytes}; }
};

// A 1-bit pixel: bit `bit` counted from the most significant (0 to 7) of
// `*byte`, so pixel x of a line is bit x % 8 of byte x / 8.
template <typename Byte>
struct BitPosition {
  Byte* byte;
  std::uint32_t bit;
};

// Copies `count` 1-bit pixels: every source bit that is 1 sets its
// destination bit; bits are never cleared, so a row relies on its zeroed
// storage and is written once.
void CopyBits(std::uint32_t count, BitPosition<const unsigned char> source, BitStep source_step,
              BitPosition<unsigned char> destination, BitStep destination_step);

// Makes every memory page of [begin, begin + bytes) present and writable
// without changing a byte, for rows that 1-bit runs are about to OR into.
// ORing reads before it writes: on fresh memory the read maps the shared
// page of zeros and the write then faults again to replace it, flushing
// the translations of every other core that runs the process (an
// interrupt to each). A write first (an atomic OR of zero, one per page)
// takes one fault that hands out a zeroed page of its own.
void TouchForWriting(unsigned char* begin, std::size_t bytes);

// The 1-bit runs of the orientation codes, a byte or an 8 x 8 block at a
// time; like CopyBits they only set bits, and bits of `line` beyond its
// `count` pixels are never copied.
//
// Pixel x of `line` (count pixels from bit 0) to column count - 1 - x of
// `row`.
void MirrorBits(std::uint32_t count, const unsigned char* line, unsigned char* row);
// For i < pixels (at most kXferBitTile) and k < lines: pixel 8 * first_byte + i of
// line k (its byte at source + k * pitch + first_byte; pitch may be
// negative) to bit `first_column` + k of rows[i].
void TransposeBits(std::uint32_t pixels, std::uint32_t lines, unsigned char* const* rows, std::uint32_t first_column,
                   const unsigned char* source, std::ptrdiff_t pitch, std::uint32_t first_byte);

}  // namespace korval

#endif  // KORVAL_IMAGEDB_XFER_COPY_H_
