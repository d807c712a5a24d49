// SPDX-License-Identifier: MIT
#include "imagedb/xfer_geometry.h"

#include <limits>

namespace korval {

std::uint32_t PaletteEntries(std::uint32_t bits_per_pixel) {
  switch (bits_per_pixel) {
    case 1:
      return 2;
    case 8:
      return 256;
    default:
      return 0;
  }
}

bool ComputeXferGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t bits_per_sample,
                         std::uint32_t samples_per_pixel, std::uint32_t orientation, XferGeometry* geometry) {
  XferGeometry g;
  g.transposed = (orientation & 4) != 0;
  g.width = g.transposed ? height : width;
  g.height = g.transposed ? width : height;
  g.bits_per_pixel = bits_per_sample * samples_per_pixel;
  // The row's byte length rounded up to a multiple of 4, in 64 bits so that
  // a row too long for the 32-bit stride is seen instead of wrapped.
  std::uint64_t row_bytes = (static_cast<std::uint64_t>(g.width) * g.bits_per_pixel + 7) / 8;
  // A row of 101 pixels at 8 bits has 101 bytes and a stride of 104; with 50 rows the total is 104
  // * 50 + 1064 = 6264.
  std::uint64_t stride = (row_bytes + 3) & ~std::uint64_t{3};
  if (stride > std::numeric_limits<std::uint32_t>::max()) return false;
  g.stride = static_cast<std::uint32_t>(stride);
  g.palette_entries = PaletteEntries(g.bits_per_pixel);
  // A palette entry takes 4 bytes, so 8 bits per pixel gives 40 + 1024 = 1064.
  g.header_size = kInfoHeaderSize + 4 * g.palette_entries;
  g.total_size = static_cast<std::uint64_t>(g.stride) * g.height + g.header_size;
  *geometry = g;
  return true;
}

bool ComputeSegmentLayout(const XferGeometry& geometry, SegmentLayout* layout) {
  // Keeps the next line from dividing by zero and its unsigned subtraction from wrapping.
  if (geometry.stride == 0 || geometry.header_size >= kXferSegmentBudget) return false;
  std::uint64_t lines = (kXferSegmentBudget - geometry.header_size) / geometry.stride;
  if (lines == 0) return false;  // not even one row fits beside the header
  if (lines > geometry.height) lines = geometry.height;
  // Rounding up can take a segment past the budget: stride 10000 and header 40 give 13421 rows,
  // raised to 13440, or 134400000 bytes. An image of 20000 such rows, 200000040 bytes in total,
  // then needs 2 segments.
  lines = (lines + 31) & ~std::uint64_t{31};
  std::uint64_t segment_bytes = lines * geometry.stride;
  std::uint64_t count = (geometry.total_size + segment_bytes - 1) / segment_bytes;
  if (count > kMaxXferSegments) return false;
  // Written only once the checks have passed, so a false return leaves *layout untouched.
  layout->lines_per_segment = static_cast<std::uint32_t>(lines);
  layout->segment_bytes = segment_bytes;
  layout->segment_count = static_cast<std::uint32_t>(count);
  return true;
}

// The last segment gets the full size too, even where the image's rows end inside it.
std::uint64_t SegmentFileSize(const XferGeometry& geometry, const SegmentLayout& layout, std::uint32_t index) {
  return index == 0 ? layout.segment_bytes + geometry.header_size : layout.segment_bytes;
}

}  // namespace korval
