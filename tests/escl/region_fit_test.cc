// SPDX-License-Identifier: MIT
// Regions placed on a source: the sizes announced, the half millimetre a
// region may overshoot by rounding (cut off), and what does not fit.
#include <gtest/gtest.h>

#include "escl/region_fit.h"
#include "buffers/case_name.h"

namespace korval::escl {
namespace {

TEST(RegionFitTest, SizesAreAnnouncedRoundedToTheNearestUnit) {
  EXPECT_EQ(UnitsOfMm(297), 3508u);  // 3507.87
  EXPECT_EQ(UnitsOfMm(216), 2551u);  // 2551.18
  EXPECT_EQ(UnitsOfMm(356), 4205u);  // 4204.72
  EXPECT_EQ(UnitsOfMm(215.9), 2550u);
  EXPECT_EQ(UnitsOfMmUp(1), 12u);    // 11.81
  EXPECT_NEAR(MmOfUnits(3508), 297.0107, 1e-4);
}

struct PlaceCase {
  const char* name;
  ScanRegion region;
  std::uint32_t dpi;
  bool fits;
  std::uint32_t width_pixels;
  std::uint32_t height_lines;
  double height_mm;  // what is scanned of the source
};

class RegionFitPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// A 216 x 297 mm platen, 12 units (1 mm) at least on a side.
TEST_P(RegionFitPlaceTest, FitsCutsOrRefuses) {
  const PlaceCase& c = GetParam();
  PlacedRegion placed;
  ASSERT_EQ(PlaceRegion(c.region, 216, 297, 12, c.dpi, &placed), c.fits);
  if (!c.fits) return;
  EXPECT_EQ(placed.width_pixels, c.width_pixels);
  EXPECT_EQ(placed.height_lines, c.height_lines);
  EXPECT_NEAR(placed.height_mm, c.height_mm, 1e-6);
  EXPECT_LE(placed.left_mm + placed.width_mm, 216 + 1e-9);
  EXPECT_LE(placed.top_mm + placed.height_mm, 297 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionFitPlaceTest,
    ::testing::Values(
        // A4 rounded to the nearest unit: 3508 is 0.01 mm past the edge.
        PlaceCase{"A4Nearest300Dpi", {0, 0, 2480, 3508, true}, 300, true, 2480, 3508, 297},
        PlaceCase{"A4Nearest1200DpiCutAtTheEdge", {0, 0, 2480, 3508, true}, 1200, true, 9920, 14031, 297},
        PlaceCase{"A4Floor", {0, 0, 2480, 3507, true}, 300, true, 2480, 3507, 3507 / 300.0 * 25.4},
        PlaceCase{"A4ThroughInches", {0, 0, 2481, 3507, true}, 75, true, 620, 877, 3507 / 300.0 * 25.4},
        PlaceCase{"LetterExact", {0, 0, 2550, 3300, true}, 300, true, 2550, 3300, 279.4},
        PlaceCase{"WholeAnnounced", {0, 0, 2551, 3508, true}, 75, true, 638, 877, 297},
        // Up to half a millimetre (5.9 units) past the edge, also from an offset.
        PlaceCase{"HalfAMillimetreOver", {0, 0, 300, 3513, true}, 300, true, 300, 3508, 297},
        PlaceCase{"OffsetAndOvershoot", {0, 100, 300, 3413, true}, 300, true, 300, 3408, 297 - 100 / 300.0 * 25.4},
        PlaceCase{"MoreThanHalfAMillimetreOverIsRefused", {0, 0, 300, 3514, true}, 300, false, 0, 0, 0},
        PlaceCase{"WiderThanThePlatenIsRefused", {0, 0, 2558, 300, true}, 300, false, 0, 0, 0},
        PlaceCase{"OffsetBeyondTheEdgeIsRefused", {0, 3510, 12, 12, true}, 300, false, 0, 0, 0},
        PlaceCase{"UnderOneMillimetreIsRefused", {0, 0, 11, 300, true}, 300, false, 0, 0, 0},
        // MustHonor="false": cut at the edge whatever the overshoot.
        PlaceCase{"ClippedByTheServerWhenAllowed", {0, 0, 300, 5000, false}, 300, true, 300, 3508, 297},
        PlaceCase{"ClippedToUnderOneMillimetreIsRefused", {0, 3500, 300, 5000, false}, 300, false, 0, 0, 0}),
    korval::testing::CaseName());

}  // namespace
}  // namespace korval::escl
