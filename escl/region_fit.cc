// SPDX-License-Identifier: MIT
#include "escl/region_fit.h"

#include <algorithm>
#include <cmath>

namespace korval::escl {

namespace {

constexpr double kUnitsPerMm = 300.0 / 25.4;

// One side of a region: offset and length in 1/300 inch against an extent
// in millimetres. Sets the millimetres and pixels it keeps.
bool PlaceSide(std::uint32_t offset, std::uint32_t length, double extent_mm, bool clip, std::uint32_t min_units,
               std::uint32_t dpi, double* offset_mm, double* length_mm, std::uint32_t* pixels) {
  const double extent = extent_mm * kUnitsPerMm;
  const double slack = kRegionOvershootMm * kUnitsPerMm;
  double end = static_cast<double>(offset) + length;
  if (clip && offset < extent) end = std::min(end, extent);
  if (end > extent + slack + 1e-6 || offset > extent) return false;
  const double kept_end = std::min(end, extent);
  const double kept = kept_end - offset;
  if (end - offset < min_units || kept <= 0) return false;
  *offset_mm = MmOfUnits(offset);
  *length_mm = MmOfUnits(kept);
  // In one step from the region's own units where nothing is cut, so that a
  // region of whole pixels keeps them; a cut side ends at the source's edge.
  const bool cut = kept < static_cast<double>(length) - 1e-6;
  *pixels = cut ? static_cast<std::uint32_t>(std::lround(kept * dpi / 300.0))
                : static_cast<std::uint32_t>((std::uint64_t{length} * dpi + 150) / 300);
  return *pixels > 0;
}

}  // namespace

std::uint32_t UnitsOfMm(double mm) { return static_cast<std::uint32_t>(std::lround(mm * kUnitsPerMm)); }
std::uint32_t UnitsOfMmUp(double mm) { return static_cast<std::uint32_t>(std::ceil(mm * kUnitsPerMm - 1e-6)); }
double MmOfUnits(double units) { return units / kUnitsPerMm; }

bool PlaceRegion(const ScanRegion& region, double width_mm, double height_mm, std::uint32_t min_units,
                 std::uint32_t dpi, PlacedRegion* placed) {
  const bool clip = !region.must_honor;
  return PlaceSide(region.x_offset, region.width, width_mm, clip, min_units, dpi, &placed->left_mm,
                   &placed->width_mm, &placed->width_pixels) &&
         PlaceSide(region.y_offset, region.height, height_mm, clip, min_units, dpi, &placed->top_mm,
                   &placed->height_mm, &placed->height_lines);
}

}  // namespace korval::escl
