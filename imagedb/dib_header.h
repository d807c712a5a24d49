// SPDX-License-Identifier: MIT
// The headers of a packed DIB and of a BMP file, written byte by byte in
// little-endian order, and the grey palette.
//
// Pure functions on caller buffers.
#ifndef KORVAL_IMAGEDB_DIB_HEADER_H_
#define KORVAL_IMAGEDB_DIB_HEADER_H_

#include <cstdint>

#include "imagedb/xfer_geometry.h"

namespace korval {

// The BMP file header in front of a packed DIB.
constexpr std::uint32_t kBmpFileHeaderSize = 14;

// Dots per inch as pixels per metre, truncated toward zero and saturated
// at the largest signed 32-bit value (300 give 11811, 600 give 23622).
std::int32_t PelsPerMeter(std::uint32_t resolution);

// Writes the 40-byte info header of an image with `geometry` (rows
// bottom-up, no compression, `palette_entries` colours used).
void BuildInfoHeader(unsigned char* header, const XferGeometry& geometry, std::uint32_t resolution);

// Writes `entries` grey palette entries (blue, green, red, 0), entry i
// being i * 255 / (entries - 1): black and white for 2, a ramp for 256.
void BuildGreyPalette(unsigned char* palette, std::uint32_t entries);

// Writes the 14-byte BMP file header for a packed DIB of `dib_size` bytes
// whose rows start `header_size` bytes in. Returns false, writing nothing,
// when the file size does not fit in its 32-bit field.
bool BuildBmpFileHeader(unsigned char* header, std::uint64_t dib_size, std::uint32_t header_size);

}  // namespace korval

#endif  // KORVAL_IMAGEDB_DIB_HEADER_H_
