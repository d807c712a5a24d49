// SPDX-License-Identifier: MIT
// Where an eSCL scan region lies on a source, the one rule every eSCL
// front end of the server uses. A source's size is announced in 1/300 inch
// rounded to the nearest unit (a 297 mm platen is 3508), so that a client
// that rounds A4 the usual way (2480 x 3508) finds it offered. A region may
// reach past a far edge by at most half a millimetre, what rounding a
// length to 1/300 inch or to a whole millimetre can add; that overshoot is
// cut off. A region the client lets the server clip (MustHonor="false") is
// cut at the source's edges whatever its size.
#ifndef KORVAL_ESCL_REGION_FIT_H_
#define KORVAL_ESCL_REGION_FIT_H_

#include <cstdint>

#include "escl/scan_settings.h"

namespace korval::escl {

// The most a region may overshoot a source's far edge and still fit.
constexpr double kRegionOvershootMm = 0.5;

// A length in 1/300 inch rounded to the nearest unit, as sizes are announced.
std::uint32_t UnitsOfMm(double mm);
// The same length rounded up, for the smallest region offered.
std::uint32_t UnitsOfMmUp(double mm);
double MmOfUnits(double units);

// A region placed on a source, in millimetres and in pixels at the scan's
// resolution.
struct PlacedRegion {
  double left_mm = 0;
  double top_mm = 0;
  double width_mm = 0;
  double height_mm = 0;
  std::uint32_t width_pixels = 0;
  std::uint32_t height_lines = 0;
};

// Places `region` on a source of `width_mm` x `height_mm` scanned at `dpi`;
// false when it does not fit (beyond the overshoot, or smaller than
// `min_units` on a side). Pixels come from the region's 1/300 inch in one
// step (2480 at 300 dpi is 2480 pixels), fewer where its overshoot is cut.
bool PlaceRegion(const ScanRegion& region, double width_mm, double height_mm, std::uint32_t min_units,
                 std::uint32_t dpi, PlacedRegion* placed);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_REGION_FIT_H_
