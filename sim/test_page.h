// SPDX-License-Identifier: MIT
// Synthetic, deterministic test pages for the simulated scanner: a grey ramp, colour
// patches, fine lines and an orientation mark, rendered one scan line at a
// time in the sample layout a scanner delivers (1-bit MSB first with 1 =
// white, 8-bit, or 16-bit little-endian samples; colour as red, green, blue).
//
// The orientation mark is a large black square near the top-left corner with
// a small black square to its right; no symmetry of the page maps the mark
// onto itself, so each of the eight orientations leaves it in its own place.
#ifndef KORVAL_SIM_TEST_PAGE_H_
#define KORVAL_SIM_TEST_PAGE_H_

#include <cstddef>
#include <cstdint>

namespace korval::sim {

enum class ScanMode { kBlackWhite, kGray, kGray16, kColor, kColor48 };

struct ModeLayout {
  std::uint32_t bits_per_sample;
  std::uint32_t samples_per_pixel;
};
ModeLayout LayoutOf(ScanMode mode);
// Bytes of one packed scan line of `width` pixels (no padding).
std::size_t PackedLineBytes(std::uint32_t width, ModeLayout layout);

struct Point {
  std::uint32_t x;
  std::uint32_t y;
};

class TestPage {
 public:
  // A page of `width` pixels by `height` scan lines; `page` (from 1) shifts
  // the colour patches so that pages differ. The back side of a duplex
  // sheet says so: its grey ramp runs from white on the left to black.
  TestPage(std::uint32_t width, std::uint32_t height, ScanMode mode, std::uint32_t page, bool back = false);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Bytes of one packed scan line.
  std::size_t BytesPerLine() const;
  // Writes scan line `y` (0 = first scanned) into `out` (BytesPerLine bytes).
  void RenderLine(std::uint32_t y, unsigned char* out) const;
  // Lines of one class are the same bytes, so a page needs rendering only
  // once per class (kLineClasses of them) and copying after that: white,
  // the mark's rows with both squares, with the large one only, the ramp,
  // the patches, the fine lines' rows without and with a horizontal line.
  static constexpr std::uint32_t kLineClasses = 7;
  std::uint32_t LineClass(std::uint32_t y) const;

  // Where the mark lies in scan coordinates: the centres of the large and
  // the small square, and a point that is white but would be black if the
  // page were transposed (below the large square).
  Point LargeMarkCentre() const;
  Point SmallMarkCentre() const;
  Point TransposeProbe() const;

 private:
  struct Rgb {
    std::uint16_t r, g, b;  // 16-bit intensities
  };
  Rgb PixelAt(std::uint32_t x, std::uint32_t y) const;

  std::uint32_t width_;
  std::uint32_t height_;
  ScanMode mode_;
  std::uint32_t page_;
  bool back_;
  std::uint32_t margin_;
  std::uint32_t mark_;  // side of the large square
};

}  // namespace korval::sim

#endif  // KORVAL_SIM_TEST_PAGE_H_
