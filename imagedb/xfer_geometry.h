// SPDX-License-Identifier: MIT
// The arithmetic of a transfer image's storage: stride, palette, header
// and total size, and how an image is cut into segment files. Pure
// functions, so every rule can be checked without creating storage.
#ifndef KORVAL_IMAGEDB_XFER_GEOMETRY_H_
#define KORVAL_IMAGEDB_XFER_GEOMETRY_H_

#include <cstdint>

namespace korval {

// The most segment files of one image.
constexpr std::uint32_t kMaxXferSegments = 64;
// The bytes a segment is sized to hold, header included (128 MiB).
constexpr std::uint64_t kXferSegmentBudget = 0x8000000;
// The bytes of the info header in front of the palette.
constexpr std::uint32_t kInfoHeaderSize = 40;

// The stored layout of an image.
struct XferGeometry {
  std::uint32_t width = 0;   // pixels per stored row
  std::uint32_t height = 0;  // stored rows
  bool transposed = false;   // orientation 4 to 7: scan lines become columns
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t palette_entries = 0;
  std::uint32_t header_size = 0;  // info header and palette
  std::uint32_t stride = 0;       // bytes per stored row, a multiple of 4
  std::uint64_t total_size = 0;   // header size + stride * height
};

// 2 for 1 bit per pixel, 256 for 8, 0 otherwise: a grey palette.
std::uint32_t PaletteEntries(std::uint32_t bits_per_pixel);

// The layout for `width` pixels per scan line and `height` scan lines.
// Returns false, leaving `*geometry` unspecified, when the stride does not
// fit in 32 bits. Arguments are not otherwise checked.
bool ComputeXferGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t bits_per_sample,
                         std::uint32_t samples_per_pixel, std::uint32_t orientation, XferGeometry* geometry);

// How a segment-stored image is cut: segment k holds the storage rows from
// k * lines_per_segment on; segment 0 starts with the header.
struct SegmentLayout {
  std::uint32_t lines_per_segment = 0;
  std::uint64_t segment_bytes = 0;  // lines_per_segment * stride
  std::uint32_t segment_count = 0;
};

// Rows that fit in the budget beside the header (at most the height),
// raised to a multiple of 32; segments enough for the total size. Returns
// false when no whole row fits in a segment or more than kMaxXferSegments
// segments would be needed.
bool ComputeSegmentLayout(const XferGeometry& geometry, SegmentLayout* layout);

// The byte size of segment `index`'s file: the header as well for segment 0.
std::uint64_t SegmentFileSize(const XferGeometry& geometry, const SegmentLayout& layout, std::uint32_t index);

}  // namespace korval

#endif  // KORVAL_IMAGEDB_XFER_GEOMETRY_H_
