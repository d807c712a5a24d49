// SPDX-License-Identifier: MIT
/// @file
/// XFER_IMAGE_PROPERTY: the geometry and sample order of one transfer image,
/// as the delivering side learns it (ImageDB::GetXferImageProperty).
///
/// A plain record; the library fills it in one call, under the image's lock.
#ifndef KORVAL_XFER_IMAGE_PROPERTY_H_
#define KORVAL_XFER_IMAGE_PROPERTY_H_

#include <cstdint>

#include <korval/types.h>

/// The geometry and sample order of one transfer image.
struct XFER_IMAGE_PROPERTY {
  KULONG Width;            ///< pixels per stored row
  KULONG Height;           ///< stored rows
  KULONG BytesPerLine;     ///< bytes per stored row, a multiple of 4
  KULONG BitsPerSample;    ///< 1, 8 or 16
  KULONG SamplesPerPixel;  ///< 1 (grey) or 3 (RGB)
  KULONG Resolution;       ///< dots per inch
  KULONG Orientation;      ///< 0 to 7
  std::int32_t Transposed;   ///< BOOL: orientation 4 to 7, width and height exchanged
  std::int32_t SwapSamples;  ///< BOOL: RGB rows hold blue, green, red
  std::int32_t BottomUp;     ///< BOOL: row 0 of the picture is the last stored row
  int StorageFlag;           ///< the caller's storage flag, kept as given
  std::uint16_t DocumentType;  ///< the host's document type code
};
static_assert(sizeof(XFER_IMAGE_PROPERTY) == 48, "XFER_IMAGE_PROPERTY must keep its field sizes");

#endif  // KORVAL_XFER_IMAGE_PROPERTY_H_
