// SPDX-License-Identifier: MIT
// The storage arithmetic as pure functions: stride, palette, header and
// total size, segment sizing, the info header, palette and BMP file header.
// Nothing here creates storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "imagedb/dib_header.h"
#include "imagedb/xfer_geometry.h"

namespace korval {
namespace {

// The first fields are the arguments of ComputeXferGeometry, the rest the values expected back.
// The cases are positional initialisers, so a field moved here silently changes what every row of
// the table means.
struct GeometryCase {
  const char* name;
  std::uint32_t width, height, bits, samples, orientation;
  std::uint32_t stored_width, stored_height, stride, palette, header;
  // Needs 64 bits: widest_grey_row adds a 1064-byte header to a row of 0xFFFFFFFC bytes, which no
  // longer fits in 32.
  std::uint64_t total;
};

// Rows are padded to a multiple of 4 bytes, and each palette entry adds 4 bytes to the 40-byte
// info header. In bilevel_1001x10, 1001 bits take 126 bytes, padded to 128; the header is 40 + 2 *
// 4 = 48 and the total 128 * 10 + 48 = 1328. Samples of 16 bits get no palette, even with one
// sample per pixel.
const GeometryCase kGeometryCases[] = {
    {"rgb_1000x10", 1000, 10, 8, 3, 0, 1000, 10, 3000, 0, 40, 30040},
    {"bilevel_1001x10", 1001, 10, 1, 1, 0, 1001, 10, 128, 2, 48, 1328},
    {"grey_101x10", 101, 10, 8, 1, 0, 101, 10, 104, 256, 1064, 2104},
    {"rgb_letter_300dpi", 2550, 3300, 8, 3, 0, 2550, 3300, 7652, 0, 40, 7652ull * 3300 + 40},
    {"grey16_3x1", 3, 1, 16, 1, 0, 3, 1, 8, 0, 40, 48},
    {"rgb48_5x2", 5, 2, 16, 3, 0, 5, 2, 32, 0, 40, 104},
    {"quarter_turn_exchanges", 3, 2, 8, 1, 4, 2, 3, 4, 256, 1064, 1076},
    {"bilevel_transposed", 20, 9, 1, 1, 6, 9, 20, 4, 2, 48, 128},
    {"widest_grey_row", 0xFFFFFFFCu, 1, 8, 1, 0, 0xFFFFFFFCu, 1, 0xFFFFFFFCu, 256, 1064, 0xFFFFFFFCull + 1064},
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, DerivesTheStoredLayout) {
  const GeometryCase& c = GetParam();
  XferGeometry g;
  ASSERT_TRUE(ComputeXferGeometry(c.width, c.height, c.bits, c.samples, c.orientation, &g));
  EXPECT_EQ(g.width, c.stored_width);
  EXPECT_EQ(g.height, c.stored_height);
  // Codes 4 to 7 exchange width and height, so the stride follows from the source height: 20 x 9
  // bilevel in code 6 has rows of 9 bits, stored in 4 bytes.
  EXPECT_EQ(g.transposed, c.orientation >= 4);
  EXPECT_EQ(g.bits_per_pixel, c.bits * c.samples);
  EXPECT_EQ(g.stride, c.stride);
  EXPECT_EQ(g.palette_entries, c.palette);
  EXPECT_EQ(g.header_size, c.header);
  EXPECT_EQ(g.total_size, c.total);
}

// GoogleTest builds the test names from the case names, so these must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, GeometryTest, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(GeometryLimitsTest, StrideBeyondThirtyTwoBitsIsRefused) {
  XferGeometry g;
  EXPECT_FALSE(ComputeXferGeometry(0xFFFFFFFFu, 1, 8, 1, 0, &g));   // 0x100000000 bytes
  EXPECT_FALSE(ComputeXferGeometry(0xFFFFFFFFu, 1, 16, 3, 0, &g));  // 6 bytes per pixel
  EXPECT_FALSE(ComputeXferGeometry(1, 0xFFFFFFFFu, 16, 3, 4, &g));  // the same row after the exchange
  // At 1 bit per pixel the same width needs only 0x20000000 bytes, so the largest width and height
  // pass together.
  EXPECT_TRUE(ComputeXferGeometry(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1, 0, &g));
  EXPECT_EQ(g.stride, 0x20000000u);
  EXPECT_EQ(g.total_size, 0x20000000ull * 0xFFFFFFFFull + 48);  // kept in 64 bits
}

// When fits is false the test stops after the refusal, and the zeros in the later fields are not
// compared.
struct SegmentCase {
  const char* name;
  std::uint32_t width, height, bits, samples;
  bool fits;
  std::uint32_t lines_per_segment;
  std::uint64_t segment_bytes;
  std::uint32_t segment_count;
  std::uint64_t first_file_size;
};

// In five_segments a row is 30000 bytes. 134217728 bytes less the 40-byte header hold 4473 whole
// rows, raised to 4480, the next multiple of 32, which makes 134400000 bytes a segment. 20000 rows
// then take 5 segments, 286000 take 64, and 290000 would take 65 and are refused. In longest_row,
// one row and the header fill 134217728 bytes exactly.
const SegmentCase kSegmentCases[] = {
    // The height, 3300, raised to a multiple of 32.
    {"letter_one_segment", 2550, 3300, 8, 3, true, 3328, 3328ull * 7652, 1, 3328ull * 7652 + 40},
    {"five_segments", 10000, 20000, 8, 3, true, 4480, 134400000, 5, 134400040},
    {"sixty_four_segments", 10000, 286000, 8, 3, true, 4480, 134400000, 64, 134400040},
    {"sixty_five_segments", 10000, 290000, 8, 3, false, 0, 0, 0, 0},
    {"small_grey", 101, 10, 8, 1, true, 32, 32 * 104, 1, 32 * 104 + 1064},
    // Tall and narrow: two segments of a few rows' worth of memory each.
    {"tall_narrow", 4, 33554176 + 64, 8, 1, true, 33554176, 33554176ull * 4, 2, 33554176ull * 4 + 1064},
    // The longest row that still fits beside the header, and one beyond.
    {"longest_row", 134216664, 1, 8, 1, true, 32, 32ull * 134216664, 1, 32ull * 134216664 + 1064},
    {"row_longer_than_a_segment", 134216668, 1, 8, 1, false, 0, 0, 0, 0},
};

class SegmentLayoutTest : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentLayoutTest, SizesAndCountsTheSegments) {
  const SegmentCase& c = GetParam();
  XferGeometry g;
  ASSERT_TRUE(ComputeXferGeometry(c.width, c.height, c.bits, c.samples, 0, &g));
  SegmentLayout layout;
  ASSERT_EQ(ComputeSegmentLayout(g, &layout), c.fits);
  if (!c.fits) return;
  EXPECT_EQ(layout.lines_per_segment, c.lines_per_segment);
  EXPECT_EQ(layout.segment_bytes, c.segment_bytes);
  EXPECT_EQ(layout.segment_count, c.segment_count);
  // Only the first file carries the header. Later ones have the full segment size even if few rows
  // are left: the second segment of tall_narrow is needed for just 64 rows.
  EXPECT_EQ(SegmentFileSize(g, layout, 0), c.first_file_size);
  if (layout.segment_count > 1) {
    EXPECT_EQ(SegmentFileSize(g, layout, 1), c.segment_bytes);
  }
  // Every stored row has a segment.
  EXPECT_GE(static_cast<std::uint64_t>(layout.segment_count) * layout.lines_per_segment, g.height);
}

INSTANTIATE_TEST_SUITE_P(Examples, SegmentLayoutTest, ::testing::ValuesIn(kSegmentCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The result is dpi / 0.0254, so 300 gives 11811.02, stored as 11811. 54546085 would give about
// 2147483661, above the signed 32-bit maximum of 2147483647, and is held at that maximum instead
// of turning negative.
TEST(PelsPerMeterTest, ConvertsAndSaturates) {
  struct {
    std::uint32_t dpi;
    std::int32_t pels;
  } cases[] = {
      {300, 11811}, {600, 23622}, {1, 39}, {54546084, 2147483622},
      {54546085, std::numeric_limits<std::int32_t>::max()},
      {0xFFFFFFFFu, std::numeric_limits<std::int32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(PelsPerMeter(c.dpi), c.pels) << c.dpi;
}

// Joins single bytes, so the result depends on neither the byte order nor the alignment of the
// host. The top byte is cast first because shifting a value of 128 or more left by 24 would
// overflow an int.
std::uint32_t Read32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t Read16(const unsigned char* p) { return p[0] | (p[1] << 8); }

TEST(InfoHeaderTest, HoldsTheFieldsInLittleEndianOrder) {
  XferGeometry g;
  ASSERT_TRUE(ComputeXferGeometry(1000, 10, 8, 3, 0, &g));
  unsigned char h[40];
  BuildInfoHeader(h, g, 300);
  EXPECT_EQ(Read32(h + 0), 40u);
  EXPECT_EQ(Read32(h + 4), 1000u);
  EXPECT_EQ(Read32(h + 8), 10u);
  EXPECT_EQ(Read16(h + 12), 1u);
  EXPECT_EQ(Read16(h + 14), 24u);
  EXPECT_EQ(Read32(h + 16), 0u);
  // The image size counts the rows alone, 3000 * 10, without the header.
  EXPECT_EQ(Read32(h + 20), 30000u);
  EXPECT_EQ(Read32(h + 24), 11811u);
  EXPECT_EQ(Read32(h + 28), 11811u);
  EXPECT_EQ(Read32(h + 32), 0u);
  EXPECT_EQ(Read32(h + 36), 0u);
}

TEST(GreyPaletteTest, BilevelIsBlackAndWhiteAndEightBitIsARamp) {
  unsigned char two[8];
  BuildGreyPalette(two, 2);
  const unsigned char black_white[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  EXPECT_EQ(0, std::memcmp(two, black_white, 8));
  unsigned char ramp[1024];
  BuildGreyPalette(ramp, 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ramp[4 * i], i);
    EXPECT_EQ(ramp[4 * i + 1], i);
    EXPECT_EQ(ramp[4 * i + 2], i);
    EXPECT_EQ(ramp[4 * i + 3], 0);
  }
}

TEST(BmpFileHeaderTest, SizesAndRefusesWhatDoesNotFit) {
  unsigned char h[14];
  ASSERT_TRUE(BuildBmpFileHeader(h, 2104, 1064));  // 101 x 10 grey
  EXPECT_EQ(h[0], 'B');
  EXPECT_EQ(h[1], 'M');
  // The file size adds the 14 bytes of this header to the 2104 passed in; the offset of the pixels
  // below is likewise 14 + 1064.
  EXPECT_EQ(Read32(h + 2), 2118u);
  EXPECT_EQ(Read32(h + 6), 0u);
  EXPECT_EQ(Read32(h + 10), 1078u);
  // The size field has 32 bits: with the 14 bytes added this is exactly 0xFFFFFFFF, and one byte
  // more is refused.
  EXPECT_TRUE(BuildBmpFileHeader(h, 0xFFFFFFFFull - 14, 40));
  EXPECT_FALSE(BuildBmpFileHeader(h, 0xFFFFFFFFull - 13, 40));
}

}  // namespace
}  // namespace korval
