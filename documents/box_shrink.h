// SPDX-License-Identifier: MIT
// A reduction by whole factors of a raster page of integer samples, in
// integers: each new sample is the average of its box of `box_x` by
// `box_y` samples, as a float or rounded to the samples' format (halves
// up). Where the box holds a power of two samples, that is exactly what
// libvips's float pipeline gives (every sum and quotient on the way is
// exact in float), at a fraction of its cost: the page is read once, in
// its own format, instead of being widened to float and averaged in two
// passes.
#ifndef KORVAL_DOCUMENTS_BOX_SHRINK_H_
#define KORVAL_DOCUMENTS_BOX_SHRINK_H_

#include <vips/vips.h>

namespace korval::documents {

// Whether BoxShrink gives the float pipeline's bytes for these factors.
bool ShrinksExactly(int box_x, int box_y);

// `in` (8 or 16-bit samples, any bands) reduced by `box_x` by `box_y` into
// a new image of `width` by `height` pixels, every box inside `in`: of
// `in`'s format, or of floats with `to_float`. Null with a libvips error
// set when it cannot be built. The lines are computed as they are asked
// for, from the top, so a sequential loader below it keeps streaming.
VipsImage* BoxShrink(VipsImage* in, int box_x, int box_y, int width, int height, bool to_float);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_BOX_SHRINK_H_
