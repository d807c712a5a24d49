// SPDX-License-Identifier: MIT
// Every orientation code, pixel format and sample order: a small
// asymmetric picture written in several batches must be stored exactly as
// the independent model computes it, in memory and in a segment file.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include <korval/result_codes.h>

#include "imagedb/xfer_image_data.h"
#include "support/temp_dir.h"
#include "xfer/picture_model.h"
#include "xfer/xfer_test_support.h"

namespace korval::testing {
namespace {

constexpr std::uint32_t kPixels = 13;  // pixels per scan line: not a multiple of 8
constexpr std::uint32_t kLines = 7;    // scan lines

using OrientationCase = std::tuple<PixelFormat, bool /*swap*/, std::uint32_t /*orientation*/, std::uint32_t /*kind*/>;

class OrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(OrientationTest, StoredRowsMatchTheModel) {
  const auto [format, swap, orientation, kind] = GetParam();
  TempDir dir;
  PictureModel model(format, kPixels, kLines);
  XferImageData image;
  // Batches of 3 lines: 3, 3, 1, so batches start inside the picture and a
  // short batch ends it.
  ASSERT_EQ(AllocateAndWrite(image, model, orientation, swap, kind, Wide(dir.path()), 3), 0u);

  XFER_IMAGE_PROPERTY property{};
  ASSERT_EQ(image.GetProperty(&property), 0u);
  EXPECT_EQ(property.Width, model.StoredWidth(orientation));
  EXPECT_EQ(property.Height, model.StoredHeight(orientation));
  EXPECT_EQ(property.BytesPerLine, model.Stride(orientation));
  EXPECT_EQ(property.Transposed, orientation >= 4 ? 1 : 0);

  std::vector<unsigned char> expected = model.StoredRows(orientation, swap);
  std::vector<unsigned char> stored = StoredRowsOf(image);
  ASSERT_EQ(stored.size(), expected.size());
  const std::uint32_t stride = model.Stride(orientation);
  for (std::uint32_t row = 0; row < property.Height; ++row) {
    std::vector<unsigned char> want(expected.begin() + row * stride, expected.begin() + (row + 1) * stride);
    std::vector<unsigned char> got(stored.begin() + row * stride, stored.begin() + (row + 1) * stride);
    EXPECT_EQ(got, want) << "storage row " << row;
  }
}

std::string CaseName(const ::testing::TestParamInfo<OrientationCase>& info) {
  const auto [format, swap, orientation, kind] = info.param;
  return std::string(format.name) + (swap ? "_swap" : "_noswap") + "_code" + std::to_string(orientation) +
         (kind == 1 ? "_memory" : "_segments");
}

INSTANTIATE_TEST_SUITE_P(AllCodes, OrientationTest,
                         ::testing::Combine(::testing::Values(kBilevel, kGrey8, kGrey16, kRgb24, kRgb48),
                                            ::testing::Bool(), ::testing::Range(0u, 8u), ::testing::Values(1u, 2u)),
                         CaseName);

// Lines of several kilobytes, which the upright codes copy in pieces while
// the next line is fetched: every piece must land whole and in place.
class WideLineOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(WideLineOrientationTest, StoredRowsMatchTheModel) {
  const auto [format, swap, orientation, kind] = GetParam();
  TempDir dir;
  PictureModel model(format, 1001, 6);
  XferImageData image;
  ASSERT_EQ(AllocateAndWrite(image, model, orientation, swap, kind, Wide(dir.path()), 4), 0u);
  EXPECT_EQ(StoredRowsOf(image), model.StoredRows(orientation, swap));
}

INSTANTIATE_TEST_SUITE_P(UprightCodes, WideLineOrientationTest,
                         ::testing::Combine(::testing::Values(kBilevel, kGrey8, kGrey16, kRgb24, kRgb48),
                                            ::testing::Bool(), ::testing::Range(0u, 4u), ::testing::Values(1u)),
                         CaseName);

// Single pixels followed to the bit and byte where they must land.
TEST(OrientationExamplesTest, QuarterTurnPutsTheFirstPixelInStorageRowZero) {
  XferImageData image;
  ASSERT_EQ(image.Allocate(3, 2, 8, 1, 4, 300, 0, 1, nullptr), 0u);
  XFER_IMAGE_PROPERTY property{};
  image.GetProperty(&property);
  EXPECT_EQ(property.Width, 2u);
  EXPECT_EQ(property.Height, 3u);
  EXPECT_EQ(property.Transposed, 1);
  const unsigned char lines[] = {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3};
  ASSERT_EQ(image.WriteLines(lines, 0, 2, 3), 0u);
  unsigned char* row0 = nullptr;
  ASSERT_EQ(image.GetLineAddress(0, 0, &row0), 0u);
  EXPECT_EQ(row0[0], 0xA1);  // scan pixel 0 of line 0: column 0 of the bottom row
  EXPECT_EQ(row0[1], 0xB1);
}

TEST(OrientationExamplesTest, MirroredBilevelPixelZeroLandsInBitSixOfByteOne) {
  XferImageData image;
  ASSERT_EQ(image.Allocate(10, 1, 1, 1, 1, 300, 0, 1, nullptr), 0u);
  const unsigned char line[] = {0x80, 0x00};  // only pixel 0 set
  ASSERT_EQ(image.WriteLines(line, 0, 1, 2), 0u);
  unsigned char* row = nullptr;
  ASSERT_EQ(image.GetLineAddress(0, 0, &row), 0u);
  EXPECT_EQ(row[0], 0x00);
  EXPECT_EQ(row[1], 0x40);
}

// A transposed bilevel image of at most 8 scan lines reads the same pixel
// of consecutive lines one byte apart: the byte step of 1 must not be taken
// for a bit step.
TEST(OrientationExamplesTest, TransposedBilevelWithOneBytePitch) {
  for (std::uint32_t orientation = 4; orientation < 8; ++orientation) {
    PictureModel model(kBilevel, 6, 5);
    XferImageData image;
    ASSERT_EQ(image.Allocate(6, 5, 1, 1, orientation, 300, 0, 1, nullptr), 0u);
    std::vector<unsigned char> lines = model.ScanLines(0, 5, 1);
    ASSERT_EQ(image.WriteLines(lines.data(), 0, 5, 1), 0u);
    EXPECT_EQ(StoredRowsOf(image), model.StoredRows(orientation, true)) << "code " << orientation;
  }
}

}  // namespace
}  // namespace korval::testing
