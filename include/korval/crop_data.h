// SPDX-License-Identifier: MIT
/// @file
/// UIP_CropData: one crop frame passed between the driver's modules through
/// the image database's crop list. The library copies it whole and never
/// reads a field; its inner layout belongs to the modules that fill it.
#ifndef KORVAL_CROP_DATA_H_
#define KORVAL_CROP_DATA_H_

#include <cstdint>

/// One crop frame: 32 bytes that the library copies whole.
struct UIP_CropData {
  std::uint8_t Data[32];  ///< laid out by the modules that fill it
};
static_assert(sizeof(UIP_CropData) == 32, "UIP_CropData is exactly 32 bytes");

#endif  // KORVAL_CROP_DATA_H_
