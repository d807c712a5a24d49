// SPDX-License-Identifier: MIT
#include "imagedb/dib_header.h"

#include <cstring>
#include <limits>

namespace korval {

namespace {

// Lays out the header fields and palette that precede the pixel rows of a DIB or BMP. Values go
// out through the two Put helpers one byte at a time, so the result depends on neither the host's
// byte order nor the alignment of the buffer. The builders keep no state and trust the caller for
// a buffer of sufficient size.
void Put16(unsigned char* out, std::uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* out, std::uint32_t value) {
  Put16(out, value);
  Put16(out + 2, value >> 16);
}

}  // namespace

std::int32_t PelsPerMeter(std::uint32_t resolution) {
  double pels = static_cast<double>(resolution) * 1000.0 / 25.4;
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  // Tested while still a double, because converting a value beyond the target's range to an
  // integer is undefined.
  if (pels >= static_cast<double>(kLargest)) return kLargest;
  return static_cast<std::int32_t>(pels);
}

void BuildInfoHeader(unsigned char* header, const XferGeometry& geometry, std::uint32_t resolution) {
  const auto pels = static_cast<std::uint32_t>(PelsPerMeter(resolution));
  Put32(header + 0, kInfoHeaderSize);       // biSize
  Put32(header + 4, geometry.width);        // biWidth
  Put32(header + 8, geometry.height);       // biHeight, positive: rows bottom-up
  Put16(header + 12, 1);                    // biPlanes
  Put16(header + 14, geometry.bits_per_pixel);  // biBitCount
  Put32(header + 16, 0);                    // biCompression: BI_RGB
  Put32(header + 20, static_cast<std::uint32_t>(static_cast<std::uint64_t>(geometry.stride) * geometry.height));
  Put32(header + 24, pels);                 // biXPelsPerMeter
  Put32(header + 28, pels);                 // biYPelsPerMeter
  Put32(header + 32, geometry.palette_entries);  // biClrUsed
  Put32(header + 36, 0);                    // biClrImportant
}

void BuildGreyPalette(unsigned char* palette, std::uint32_t entries) {
  if (entries == 0) return;
  // Also sets the fourth byte of each entry, which the loop leaves alone.
  std::memset(palette, 0, static_cast<std::size_t>(entries) * 4);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Four entries give 0, 85, 170 and 255. A single entry is black, which avoids dividing by
    // zero.
    auto grey = static_cast<unsigned char>(entries > 1 ? i * 255 / (entries - 1) : 0);
    palette[4 * i + 0] = grey;
    palette[4 * i + 1] = grey;
    palette[4 * i + 2] = grey;
  }
}

bool BuildBmpFileHeader(unsigned char* header, std::uint64_t dib_size, std::uint32_t header_size) {
  std::uint64_t file_size = kBmpFileHeaderSize + dib_size;
  // Comes before the first write, so a refused header stays untouched.
  if (file_size > std::numeric_limits<std::uint32_t>::max()) return false;
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, static_cast<std::uint32_t>(file_size));  // bfSize
  Put16(header + 6, 0);                                       // bfReserved1
  Put16(header + 8, 0);                                       // bfReserved2
  // With a 40-byte info header and two palette entries, header_size is 48 and the rows start at
  // byte 62.
  Put32(header + 10, kBmpFileHeaderSize + header_size);       // bfOffBits
  return true;
}

}  // namespace korval
