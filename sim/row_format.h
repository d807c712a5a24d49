// SPDX-License-Identifier: MIT
// Rows of a transfer image (as ReadXferImageData gives them: top row first,
// packed, 1-bit with 1 = white, 16-bit samples little-endian, colour in the
// order the image's SwapSamples says) converted into the layout a front end
// hands on: colour as red, green, blue, 1-bit with 1 = black where wanted,
// 16-bit samples big-endian (PNM) or in the host's order (SANE). The row
// size stays the same.
#ifndef KORVAL_SIM_ROW_FORMAT_H_
#define KORVAL_SIM_ROW_FORMAT_H_

#include <cstdint>

#include <korval/xfer_image_property.h>

namespace korval::sim {

enum class SampleOrder { kBigEndian, kHost };

struct RowFormat {
  // 1-bit rows: 1 is black (PBM, SANE lineart); the pad bits of the last
  // byte are cleared.
  bool one_is_black = true;
  SampleOrder sample_order = SampleOrder::kBigEndian;
};

// False when ConvertRows would copy the rows unchanged, so a caller can
// read them straight to where they go.
bool RowsNeedConversion(const XFER_IMAGE_PROPERTY& property, const RowFormat& format);

// Converts `count` packed rows of `property`'s layout from `in` to `out`
// (both count * PackedRowBytes(property) bytes; they must not overlap).
void ConvertRows(const XFER_IMAGE_PROPERTY& property, const RowFormat& format, const unsigned char* in,
                 unsigned char* out, std::uint32_t count);

// True for colour rows stored blue, green, red (SwapSamples set).
bool StoredBlueGreenRed(const XFER_IMAGE_PROPERTY& property);

// Colour rows stored blue, green, red turned into red, green, blue, from
// `in` to `out` (no overlap), 16-bit samples keeping their byte order, as
// the page encoders take them; other rows are copied. The one conversion of
// sample order, which ConvertRows uses too.
void ToRedGreenBlue(const XFER_IMAGE_PROPERTY& property, const unsigned char* in, unsigned char* out,
                    std::uint32_t count);

}  // namespace korval::sim

#endif  // KORVAL_SIM_ROW_FORMAT_H_
