// SPDX-License-Identifier: MIT
// The geometry rules of a core image: which fields make up its geometry and
// how many bytes its buffer takes. Pure functions; no locking.
#ifndef KORVAL_BUFFERS_CORE_IMAGE_GEOMETRY_H_
#define KORVAL_BUFFERS_CORE_IMAGE_GEOMETRY_H_

#include <korval/core_image_data.h>
#include <korval/types.h>

namespace korval::buffers {

// True when height, width, samples and bits are the same; resolutions and
// the reserved fields are no part of the geometry.
bool SameGeometry(const CORE_IMAGE_PROPERTY& a, const CORE_IMAGE_PROPERTY& b);

// The buffer size for `property`: samples × height × width bytes, doubled
// for 16 bits per sample (every other depth takes one byte per sample).
// False, with `*bytes` 0, when the count does not fit 32 bits.
bool CoreImageByteCount(const CORE_IMAGE_PROPERTY& property, KULONG* bytes);

}  // namespace korval::buffers

#endif  // KORVAL_BUFFERS_CORE_IMAGE_GEOMETRY_H_
