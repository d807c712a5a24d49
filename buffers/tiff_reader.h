// SPDX-License-Identifier: MIT
// Reads the image directory of a core image TIFF file: a little-endian,
// uncompressed, single-image baseline TIFF such as the writer produces, or
// a simple file like it from another program.
//
// The file comes from anywhere, so every count, offset and size in it is
// checked before use; the reader never allocates and never reads outside
// its fixed buffers. Files it cannot hold, or that it can tell would be
// misread as an uncompressed chunky image, are refused. No locking.
#ifndef KORVAL_BUFFERS_TIFF_READER_H_
#define KORVAL_BUFFERS_TIFF_READER_H_

#include <cstdint>

#include "platform/env.h"

namespace korval::buffers {

// The six values a core image is made from; a tag the file lacks gives 0.
struct CoreTiffDirectory {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits_per_pixel = 0;  // the sum of the BitsPerSample values
  std::uint32_t data_offset = 0;     // where the first strip starts
  std::uint32_t resolution_x = 0;    // dots per inch, truncated
  std::uint32_t resolution_y = 0;
};

// The most directory entries and value bytes the reader holds.
constexpr int kMaxCoreTiffEntries = 32;
constexpr std::uint32_t kMaxCoreTiffValueBytes = 4096;

// Reads the header and the directory from `file`. Returns true and fills
// `*directory` for an acceptable file. Returns false when the file is
// refused: not "II" with 42, a second directory, a negative entry count
// or more than kMaxCoreTiffEntries, an entry of a tag it uses whose type or
// count it cannot take or whose values exceed kMaxCoreTiffValueBytes, a
// value outside the file, Compression other than none, a FillOrder other
// than 1 (bits reversed within each byte), separate planes for
// several samples, a SamplesPerPixel (or BitsPerSample count) other than
// the one its bits per pixel implies (1 below 24 bits, else 3), a depth
// per sample above 65535, or an image without a data offset past the
// header.
bool ReadCoreTiffDirectory(platform::ReadableFile* file, CoreTiffDirectory* directory);

}  // namespace korval::buffers

#endif  // KORVAL_BUFFERS_TIFF_READER_H_
