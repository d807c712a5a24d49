// SPDX-License-Identifier: MIT
// An independent model of what a transfer image must hold: a small
// asymmetric source picture, its scan lines as a caller passes them, and
// the stored rows and reader-visible colours that each orientation must
// produce, all computed with plain loops from the orientation table.
#ifndef KORVAL_TESTS_XFER_PICTURE_MODEL_H_
#define KORVAL_TESTS_XFER_PICTURE_MODEL_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace korval::testing {

struct PixelFormat {
  const char* name;
  std::uint32_t bits_per_sample;
  std::uint32_t samples_per_pixel;
};

inline void PrintTo(const PixelFormat& format, std::ostream* out) { *out << format.name; }

inline constexpr PixelFormat kBilevel{"bilevel", 1, 1};
inline constexpr PixelFormat kGrey8{"grey8", 8, 1};
inline constexpr PixelFormat kGrey16{"grey16", 16, 1};
inline constexpr PixelFormat kRgb24{"rgb24", 8, 3};
inline constexpr PixelFormat kRgb48{"rgb48", 16, 3};

// A source picture of `pixels` pixels per scan line and `lines` scan lines.
class PictureModel {
 public:
  PictureModel(PixelFormat format, std::uint32_t pixels, std::uint32_t lines);

  PixelFormat format() const { return format_; }
  std::uint32_t pixels() const { return pixels_; }
  std::uint32_t lines() const { return lines_; }

  // Sample `channel` of source pixel x of scan line y (0 or 1 for bilevel).
  std::uint32_t Sample(std::uint32_t x, std::uint32_t y, std::uint32_t channel) const;
  // Scan lines `first` to `first + count - 1`, each `pitch` bytes apart.
  std::vector<unsigned char> ScanLines(std::uint32_t first, std::uint32_t count, std::uint32_t pitch) const;
  // Bytes of one scan line.
  std::uint32_t LineBytes() const;

  // Stored width and height for `orientation`.
  std::uint32_t StoredWidth(std::uint32_t orientation) const;
  std::uint32_t StoredHeight(std::uint32_t orientation) const;
  std::uint32_t Stride(std::uint32_t orientation) const;
  // Every stored row, bottom row of the picture first, stride bytes each,
  // padding zero; RGB samples reversed when `swap`.
  std::vector<unsigned char> StoredRows(std::uint32_t orientation, bool swap) const;
  // Red, green, blue of every picture pixel from the top row down, as a
  // BMP reader shows the stored file (grey as three equal samples; 8-bit
  // samples only).
  std::vector<unsigned char> ReaderRgb(std::uint32_t orientation, bool swap) const;

 private:
  // Column and row (from the top) of source pixel (x, y).
  void Place(std::uint32_t orientation, std::uint32_t x, std::uint32_t y, std::uint32_t* column,
             std::uint32_t* row) const;

  PixelFormat format_;
  std::uint32_t pixels_;
  std::uint32_t lines_;
};

}  // namespace korval::testing

#endif  // KORVAL_TESTS_XFER_PICTURE_MODEL_H_
