// SPDX-License-Identifier: MIT
// Transfer image rows turned into what front ends hand on: 1-bit
// polarity and pad bits, 16-bit byte order, colour sample order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/page_reader.h"
#include "sim/row_format.h"
#include "buffers/case_name.h"

namespace korval::sim {
namespace {

// Each case describes a small image of two rows, and a single parameterised test passes its bytes
// through ConvertRows and compares the result with bytes written out by hand. Layout builds the
// image description, while HostOrder and HostBytes build expected 16-bit output that follows the
// byte order of the machine running the test. Big-endian cases spell their bytes out, since those
// are the same on any machine.
XFER_IMAGE_PROPERTY Layout(KULONG width, KULONG bits, KULONG samples, bool swap) {
  XFER_IMAGE_PROPERTY property{};
  property.Width = width;
  property.Height = 2;
  property.BitsPerSample = bits;
  property.SamplesPerPixel = samples;
  property.SwapSamples = swap ? 1 : 0;
  return property;
}

// The first argument is the low byte: 0x01 and 0xA0 give 0xA001.
std::uint16_t HostOrder(unsigned char low, unsigned char high) {
  return static_cast<std::uint16_t>(low | high << 8);
}

std::vector<unsigned char> HostBytes(std::initializer_list<std::uint16_t> values) {
  std::vector<unsigned char> bytes(values.size() * 2);
  std::size_t at = 0;
  for (std::uint16_t v : values) {
    // Copying the value's own memory gives the host's byte order, which a fixed list of bytes
    // could not do.
    std::memcpy(&bytes[at], &v, 2);
    at += 2;
  }
  return bytes;
}

struct RowCase {
  const char* name;
  XFER_IMAGE_PROPERTY property;
  RowFormat format;
  std::vector<unsigned char> in;   // two rows
  std::vector<unsigned char> out;  // two rows
};

class RowFormatTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowFormatTest, ConvertsBothRows) {
  const RowCase& c = GetParam();
  // ConvertRows gets bare pointers and a row count, so input of the wrong size must stop the test
  // before the call.
  ASSERT_EQ(c.in.size(), 2 * PackedRowBytes(c.property));
  // Output takes as many bytes as input. The 0xAA filling makes a byte that was never written show
  // up in the comparison, unless 0xAA is expected there.
  std::vector<unsigned char> out(c.in.size(), 0xAA);
  ConvertRows(c.property, c.format, c.in.data(), out.data(), 2);
  EXPECT_EQ(out, c.out);
}

const RowFormat kPnm{true, SampleOrder::kBigEndian};
const RowFormat kSane{true, SampleOrder::kHost};
const RowFormat kWhiteIsOne{false, SampleOrder::kHost};

// In LineartInvertedPadCleared the second row, 0x00 0x00, inverts to 0xFF 0xFF, and keeping only
// the top two bits of the last byte gives 0xFF 0xC0. Color48SwappedBigEndian exchanges both
// samples and bytes: the third stored sample, 0x01 0xA0, comes out first as 0xA0 0x01.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowFormatTest,
    ::testing::Values(
        // 10 pixels: two bytes a row, the last 6 bits padding.
        RowCase{"LineartInvertedPadCleared", Layout(10, 1, 1, false), kPnm, {0xF0, 0xFF, 0x00, 0x00},
                {0x0F, 0x00, 0xFF, 0xC0}},
        RowCase{"LineartWholeBytes", Layout(8, 1, 1, false), kSane, {0x81, 0x7E}, {0x7E, 0x81}},
        RowCase{"LineartKeptWhiteIsOne", Layout(10, 1, 1, false), kWhiteIsOne, {0xF0, 0xFF, 0x00, 0x3F},
                {0xF0, 0xC0, 0x00, 0x00}},
        RowCase{"GrayUnchanged", Layout(3, 8, 1, false), kPnm, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        RowCase{"ColorKeptInOrder", Layout(1, 8, 3, false), kSane, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        RowCase{"ColorSwappedToRgb", Layout(2, 8, 3, true), kSane, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10},
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        RowCase{"Gray16BigEndian", Layout(1, 16, 1, false), kPnm, {0x34, 0x12, 0x78, 0x56}, {0x12, 0x34, 0x56, 0x78}},
        RowCase{"Gray16HostOrder", Layout(1, 16, 1, false), kSane, {0x34, 0x12, 0x78, 0x56},
                HostBytes({0x1234, 0x5678})},
        RowCase{"Color48SwappedBigEndian", Layout(1, 16, 3, true), kPnm,
                {0x01, 0xB0, 0x01, 0xC0, 0x01, 0xA0, 0x02, 0xB0, 0x02, 0xC0, 0x02, 0xA0},
                {0xA0, 0x01, 0xC0, 0x01, 0xB0, 0x01, 0xA0, 0x02, 0xC0, 0x02, 0xB0, 0x02}},
        RowCase{"Color48HostOrder", Layout(1, 16, 3, false), kSane,
                {0x01, 0xA0, 0x02, 0xA0, 0x03, 0xA0, 0x04, 0xB0, 0x05, 0xB0, 0x06, 0xB0},
                HostBytes({HostOrder(0x01, 0xA0), HostOrder(0x02, 0xA0), HostOrder(0x03, 0xA0), HostOrder(0x04, 0xB0),
                           HostOrder(0x05, 0xB0), HostOrder(0x06, 0xB0)})}),
    korval::testing::CaseName());

}  // namespace
}  // namespace korval::sim
