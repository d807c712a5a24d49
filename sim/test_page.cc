// SPDX-License-Identifier: MIT
#include "sim/test_page.h"

#include <algorithm>
#include <cstring>

#include "util/packed_rows.h"

namespace korval::sim {

namespace {

// Computes a synthetic test page line by line, without keeping an image in memory. The constructor
// derives the margin and mark sizes from the shorter side, PixelAt turns a position into a 16-bit
// RGB colour from these, the page number and the side, and RenderLine packs the colours into the
// layout of the scan mode. LineClass and the mark positions repeat PixelAt's geometry, so they
// must change together with it.
constexpr std::uint16_t kWhite = 0xFFFF;

bool Inside(std::uint32_t v, std::uint32_t from, std::uint32_t size) { return v >= from && v < from + size; }

// Writes the low byte first, whatever the byte order of the host.
void PutSample16(unsigned char* out, std::uint16_t value) {
  out[0] = static_cast<unsigned char>(value & 0xFF);
  out[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

ModeLayout LayoutOf(ScanMode mode) {
  switch (mode) {
    case ScanMode::kBlackWhite:
      return {1, 1};
    case ScanMode::kGray:
      return {8, 1};
    case ScanMode::kGray16:
      return {16, 1};
    case ScanMode::kColor:
      return {8, 3};
    case ScanMode::kColor48:
      return {16, 3};
  }
  return {8, 1};
}

TestPage::TestPage(std::uint32_t width, std::uint32_t height, ScanMode mode, std::uint32_t page, bool back)
    : width_(width), height_(height), mode_(mode), page_(page), back_(back) {
  std::uint32_t shorter = std::min(width, height);
  // A page of 800 x 1000 gets margin 40 and mark 100. The lower limits keep the small square, half
  // a mark wide, at least one pixel in size on tiny pages.
  margin_ = std::max<std::uint32_t>(1, shorter / 20);
  mark_ = std::max<std::uint32_t>(2, shorter / 8);
}

std::size_t PackedLineBytes(std::uint32_t width, ModeLayout layout) {
  return util::PackedRowBytes(width, layout.bits_per_sample, layout.samples_per_pixel);
}

std::size_t TestPage::BytesPerLine() const { return PackedLineBytes(width_, LayoutOf(mode_)); }

Point TestPage::LargeMarkCentre() const { return {margin_ + mark_ / 2, margin_ + mark_ / 2}; }

Point TestPage::SmallMarkCentre() const {
  std::uint32_t small = mark_ / 2;
  // With margin 40 and mark 100 the small square is 50 wide and starts at x = 180, so its centre
  // is (205, 65).
  return {margin_ + mark_ + margin_ + small / 2, margin_ + small / 2};
}

Point TestPage::TransposeProbe() const {
  Point small = SmallMarkCentre();
  return {small.y, small.x};  // the small square's place after a transposition
}

// Follows PixelAt's regions row by row.
std::uint32_t TestPage::LineClass(std::uint32_t y) const {
  std::uint32_t small = mark_ / 2;
  if (Inside(y, margin_, small)) return 1;
  if (Inside(y, margin_, mark_)) return 2;
  std::uint32_t top = margin_ * 3 + mark_ + small;
  if (y < top) return 0;
  // The inner minimum stops the unsigned subtraction from wrapping on short pages, and the outer
  // maximum prevents division by zero. With height 1000 and top 270 a band is 182 lines: ramp from
  // 270, patches from 452, fine lines from 634, white from 816.
  std::uint32_t band = std::max<std::uint32_t>(1, (height_ - std::min(height_, top)) / 4);
  switch ((y - top) / band) {
    case 0:
      return 3;
    case 1:
      return 4;
    case 2:
      return (y - top) % 8 == 0 ? 6 : 5;
    default:
      return 0;
  }
}

TestPage::Rgb TestPage::PixelAt(std::uint32_t x, std::uint32_t y) const {
  // Orientation mark.
  std::uint32_t small = mark_ / 2;
  if ((Inside(x, margin_, mark_) && Inside(y, margin_, mark_)) ||
      (Inside(x, margin_ + mark_ + margin_, small) && Inside(y, margin_, small))) {
    return {0, 0, 0};
  }
  // The white area around the mark also covers the place where the small
  // square would land after a transposition, so that place reads white.
  std::uint32_t top = margin_ * 3 + mark_ + small;
  if (y < top) return {kWhite, kWhite, kWhite};
  std::uint32_t band = std::max<std::uint32_t>(1, (height_ - std::min(height_, top)) / 4);
  std::uint32_t row = (y - top) / band;
  if (row == 0) {
    // Grey ramp, black on the left to white on the right (mirrored on a
    // back side).
    const std::uint32_t from_black = back_ ? width_ - 1 - x : x;
    // The product is formed in 64 bits because it would overflow 32 bits on very wide pages. A
    // page one pixel wide would divide by zero and gets black instead.
    auto level = static_cast<std::uint16_t>(
        width_ > 1 ? static_cast<std::uint64_t>(from_black) * 0xFFFF / (width_ - 1) : 0);
    return {level, level, level};
  }
  if (row == 1) {
    // Six colour patches, rotated by the page number.
    static const Rgb kPatches[6] = {{kWhite, 0, 0}, {0, kWhite, 0}, {0, 0, kWhite},
                                    {0, kWhite, kWhite}, {kWhite, 0, kWhite}, {kWhite, kWhite, 0}};
    // At width 800, x = 133 is still patch 0 and x = 134 is patch 1. Page 1 starts with red and
    // page 2 with green, so pages count from 1.
    std::uint32_t patch = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * 6 / width_);
    return kPatches[(patch + page_ - 1) % 6];
  }
  if (row == 2) {
    // Fine lines: one-pixel vertical lines every 4 pixels, horizontal every 8 lines.
    bool line = (x % 4 == 0) || ((y - top) % 8 == 0);
    std::uint16_t v = line ? 0 : kWhite;
    return {v, v, v};
  }
  return {kWhite, kWhite, kWhite};
}

void TestPage::RenderLine(std::uint32_t y, unsigned char* out) const {
  // The black-and-white case only sets bits, so the line must start as zeros.
  std::memset(out, 0, BytesPerLine());
  for (std::uint32_t x = 0; x < width_; ++x) {
    Rgb p = PixelAt(x, y);
    // The weights add up to 100, so white stays 0xFFFF. Pure green gives 38665 and turns white in
    // black-and-white mode; pure blue gives 7208 and turns black.
    std::uint16_t grey = static_cast<std::uint16_t>((static_cast<std::uint32_t>(p.r) * 30 + p.g * 59u + p.b * 11u) / 100);
    switch (mode_) {
      case ScanMode::kBlackWhite:
        // A set bit is white and the leftmost pixel is the highest bit: x = 10 sets 0x20 in byte
        // 1.
        if (grey >= 0x8000) out[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        break;
      case ScanMode::kGray:
        out[x] = static_cast<unsigned char>(grey >> 8);
        break;
      case ScanMode::kGray16:
        PutSample16(out + 2 * x, grey);
        break;
      case ScanMode::kColor:
        out[3 * x] = static_cast<unsigned char>(p.r >> 8);
        out[3 * x + 1] = static_cast<unsigned char>(p.g >> 8);
        out[3 * x + 2] = static_cast<unsigned char>(p.b >> 8);
        break;
      case ScanMode::kColor48:
        PutSample16(out + 6 * x, p.r);
        PutSample16(out + 6 * x + 2, p.g);
        PutSample16(out + 6 * x + 4, p.b);
        break;
    }
  }
}

}  // namespace korval::sim
