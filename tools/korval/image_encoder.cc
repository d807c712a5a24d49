// SPDX-License-Identifier: MIT
#include "tools/korval/image_encoder.h"

#include "tools/korval/raster_check.h"

namespace korval::tool {

// Gives the size of a packed row and judges whether an image's shape can be written; an empty text
// means yes.
std::size_t RasterRowBytes(const RasterFormat& format) {
  // Adding 7 rounds up to whole bytes: 10 one-bit grey pixels give 17 / 8 = 2.
  return (static_cast<std::size_t>(format.width) * format.bits_per_sample * format.channels + 7) / 8;
}

std::string CheckRaster(const RasterFormat& format) {
  if (format.width == 0 || format.height == 0) return "the image is empty";
  if (format.channels != 1 && format.channels != 3) return "only grey and RGB images are written";
  if (format.bits_per_sample != 1 && format.bits_per_sample != 8 && format.bits_per_sample != 16) {
    return "only 1, 8 and 16 bits per sample are written";
  }
  // Only 3 channels can fail here, as other counts were refused above.
  if (format.bits_per_sample == 1 && format.channels != 1) return "1-bit images are grey";
  return std::string();
}

}  // namespace korval::tool
