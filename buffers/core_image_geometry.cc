// SPDX-License-Identifier: MIT
#include "buffers/core_image_geometry.h"

#include <cstdint>
#include <limits>

namespace korval::buffers {

bool SameGeometry(const CORE_IMAGE_PROPERTY& a, const CORE_IMAGE_PROPERTY& b) {
  return a.Height == b.Height && a.Width == b.Width && a.BitsPerSample == b.BitsPerSample &&
         a.SamplesPerPixel == b.SamplesPerPixel;
}

bool CoreImageByteCount(const CORE_IMAGE_PROPERTY& property, KULONG* bytes) {
  *bytes = 0;
  // Each factor is at most 32 bits; multiply step by step in 64 bits and
  // stop as soon as the product leaves the 32-bit range.
  constexpr std::uint64_t kLimit = std::numeric_limits<KULONG>::max();
  // An image without pixels takes no bytes, however large its other sides.
  if (property.SamplesPerPixel == 0 || property.Height == 0 || property.Width == 0) return true;
  std::uint64_t count = property.SamplesPerPixel;
  count *= property.BitsPerSample == 16 ? 2u : 1u;
  count *= property.Height;
  if (count > kLimit) return false;
  count *= property.Width;
  if (count > kLimit) return false;
  *bytes = static_cast<KULONG>(count);
  return true;
}

}  // namespace korval::buffers
