// SPDX-License-Identifier: MIT
// Builds the part of a core image TIFF file that precedes the image data:
// the header, the one directory of 13 entries and the values it points to,
// as little-endian bytes written field by field. Pure; no locking, no I/O.
#ifndef KORVAL_BUFFERS_TIFF_WRITER_H_
#define KORVAL_BUFFERS_TIFF_WRITER_H_

#include <array>
#include <cstdint>

#include <korval/core_image_data.h>
#include <korval/types.h>

namespace korval::buffers {

// The longest header: a colour image, whose BitsPerSample values take six
// bytes of their own.
constexpr std::uint32_t kMaxCoreTiffHeaderBytes = 192;

struct CoreTiffHeader {
  std::array<std::uint8_t, kMaxCoreTiffHeaderBytes> bytes;
  // Bytes used; the image data starts right after them.
  std::uint32_t size;
};

// Fills `header` for an image of `property` whose data takes `data_bytes`
// (the buffer size, stored as StripByteCounts). A grey image (fewer than
// 24 bits per pixel) stores its bits per pixel as one BitsPerSample value;
// a colour image stores three. Width, height and rows per strip above
// 65535 are stored as LONG entries, smaller ones as SHORT. Returns false
// for a colour image that is not three samples of 8 or 16 bits, which no
// consistent file can describe.
bool BuildCoreTiffHeader(const CORE_IMAGE_PROPERTY& property, KULONG data_bytes, CoreTiffHeader* header);

}  // namespace korval::buffers

#endif  // KORVAL_BUFFERS_TIFF_WRITER_H_
