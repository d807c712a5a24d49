// SPDX-License-Identifier: MIT
// The encoders' view of a transfer image's rows (the library's
// XFER_IMAGE_PROPERTY), for front ends that encode pages of the store.
#ifndef KORVAL_ENCODERS_XFER_RASTER_H_
#define KORVAL_ENCODERS_XFER_RASTER_H_

#include <korval/xfer_image_property.h>

#include "encoders/image_encoder.h"

namespace korval::encoders {

inline RasterFormat RasterOf(const XFER_IMAGE_PROPERTY& property) {
  RasterFormat raster;
  raster.width = property.Width;
  raster.height = property.Height;
  raster.bits_per_sample = property.BitsPerSample;
  raster.channels = property.SamplesPerPixel;
  raster.dpi = property.Resolution;
  return raster;
}

}  // namespace korval::encoders

#endif  // KORVAL_ENCODERS_XFER_RASTER_H_
