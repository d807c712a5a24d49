// SPDX-License-Identifier: MIT
// ConvertRows on whole runs of rows, with every pixel kernel table the
// processor runs (scalar included), against a model that converts one
// sample at a time: odd widths, pad bits holding garbage, one and many rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imagedb/xfer_kernels.h"
#include "sim/page_reader.h"
#include "sim/row_format.h"

namespace korval::sim {
namespace {

// Sample by sample, as the rows are defined (see row_format.h).
void ModelConvert(const XFER_IMAGE_PROPERTY& property, const RowFormat& format, const unsigned char* in,
                  unsigned char* out, std::uint32_t count) {
  const std::size_t row_bytes = PackedRowBytes(property);
  // 1-bit rows get 1 here as well, but they are finished byte by byte below before the value is
  // used.
  const std::uint32_t bytes_per_sample = property.BitsPerSample == 16 ? 2 : 1;
  // The swap flag counts only for three samples a pixel; grey rows ignore it.
  const bool swap = property.SamplesPerPixel == 3 && property.SwapSamples != 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    const unsigned char* row = in + r * row_bytes;
    unsigned char* to_row = out + r * row_bytes;
    if (property.BitsPerSample == 1) {
      for (std::size_t i = 0; i < row_bytes; ++i) {
        // The complement is computed as an int, and the cast keeps its low eight bits: 0xF0
        // becomes 0x0F.
        to_row[i] = format.one_is_black ? static_cast<unsigned char>(~row[i]) : row[i];
      }
      const std::uint32_t tail = property.Width % 8;
      // Pixels fill a byte from its top bit, so the mask keeps the upper bits. At width 17 the
      // tail is 1 and 0xFF << 7 cut to a byte is 0x80, one pixel kept. Masking comes after the
      // inversion, which would otherwise turn cleared pad bits into ones.
      if (tail != 0) to_row[row_bytes - 1] &= static_cast<unsigned char>(0xFF << (8 - tail));
      continue;
    }
    const std::uint32_t pixel_bytes = bytes_per_sample * property.SamplesPerPixel;
    for (std::uint32_t x = 0; x < property.Width; ++x) {
      for (std::uint32_t s = 0; s < property.SamplesPerPixel; ++s) {
        // With the swap, samples 0, 1, 2 are taken from 2, 1, 0, so the middle one stays in place.
        const std::uint32_t from = swap ? property.SamplesPerPixel - 1 - s : s;
        const unsigned char* sample = row + x * pixel_bytes + from * bytes_per_sample;
        unsigned char* to = to_row + x * pixel_bytes + s * bytes_per_sample;
        if (bytes_per_sample == 1) {
          to[0] = sample[0];
        } else if (format.sample_order == SampleOrder::kBigEndian) {
          // Stored samples have their low byte first, so big-endian output is the two bytes
          // exchanged.
          to[0] = sample[1];
          to[1] = sample[0];
        } else {
          // Built by arithmetic from low and high byte, the value is right on a host of either
          // byte order; memcpy then stores it in the host's order without needing an aligned
          // address.
          const auto value = static_cast<std::uint16_t>(sample[0] | sample[1] << 8);
          std::memcpy(to, &value, 2);
        }
      }
    }
  }
}

struct Layout {
  const char* name;
  KULONG bits;
  KULONG samples;
  bool swap;
};

constexpr Layout kLayouts[] = {
    {"bilevel", 1, 1, false}, {"grey8", 8, 1, false},   {"grey16", 16, 1, false}, {"rgb24", 8, 3, false},
    {"bgr24", 8, 3, true},    {"rgb48", 16, 3, false}, {"bgr48", 16, 3, true},
};
constexpr RowFormat kFormats[] = {
    {true, SampleOrder::kBigEndian}, {true, SampleOrder::kHost}, {false, SampleOrder::kHost}};
// In 1-bit rows, 8 and 2480 fill their last byte exactly, and the other widths leave pad bits: 70
// pixels take 9 bytes with 2 bits over. 17 and 33 lie one past a multiple of 16, which leaves a
// short remainder after a block-wise loop.
constexpr std::uint32_t kWidths[] = {1, 3, 7, 8, 17, 33, 70, 2480};
constexpr std::uint32_t kCounts[] = {1, 5, 64};

TEST(RowFormatKernelsTest, EveryKernelTableGivesTheModelsBytes) {
  // The fixed seed gives the same input bytes on each run, so a failure can be repeated.
  std::mt19937 random(27);
  for (std::uint32_t k = 0; k < AvailableXferKernelCount(); ++k) {
    const XferKernels& kernels = AvailableXferKernels(k);
    // ConvertRows takes no kernel table as an argument, so the choice reaches it through this
    // object. It must stay in scope for the whole turn of the loop.
    ScopedXferKernels installed(kernels);
    for (const Layout& layout : kLayouts) {
      for (const RowFormat& format : kFormats) {
        for (std::uint32_t width : kWidths) {
          for (std::uint32_t count : kCounts) {
            XFER_IMAGE_PROPERTY property{};
            property.Width = width;
            property.Height = count;
            property.BitsPerSample = layout.bits;
            property.SamplesPerPixel = layout.samples;
            property.SwapSamples = layout.swap ? 1 : 0;
            const std::size_t size = PackedRowBytes(property) * count;
            std::vector<unsigned char> in(size);
            // Pad bits are filled with random values too, so a conversion that passes them through
            // differs from the model.
            for (unsigned char& byte : in) byte = static_cast<unsigned char>(random());
            // A sentinel past the end shows a write beyond the rows.
            std::vector<unsigned char> expected(size + 1, 0x5A);
            std::vector<unsigned char> out(size + 1, 0x5A);
            ModelConvert(property, format, in.data(), expected.data(), count);
            ConvertRows(property, format, in.data(), out.data(), count);
            // Comparing the whole vectors includes the last byte, which the model leaves at 0x5A.
            ASSERT_EQ(out, expected) << kernels.name << " " << layout.name << " width " << width << " rows "
                                     << count << " one_is_black " << format.one_is_black << " big-endian "
                                     << (format.sample_order == SampleOrder::kBigEndian);
          }
        }
      }
    }
  }
}

TEST(RowFormatKernelsTest, OnlyRowsInTheStoredLayoutNeedNoConversion) {
  auto needs = [](KULONG width, KULONG bits, KULONG samples, bool swap, RowFormat format) {
    XFER_IMAGE_PROPERTY property{};
    property.Width = width;
    property.BitsPerSample = bits;
    property.SamplesPerPixel = samples;
    property.SwapSamples = swap ? 1 : 0;
    return RowsNeedConversion(property, format);
  };
  const RowFormat sane{true, SampleOrder::kHost};
  const RowFormat white_is_one{false, SampleOrder::kHost};
  const RowFormat pnm{true, SampleOrder::kBigEndian};
  EXPECT_FALSE(needs(7, 8, 1, false, sane));
  // Single-byte samples have no byte order, so asking for big-endian changes nothing.
  EXPECT_FALSE(needs(7, 8, 3, false, pnm));
  // Stored samples are low byte first; host order matches that where the host is little-endian.
  EXPECT_FALSE(needs(7, 16, 3, false, sane));
  // A set bit is white in the stored rows, and 16 pixels leave no pad bits to clear.
  EXPECT_FALSE(needs(16, 1, 1, false, white_is_one));
  EXPECT_TRUE(needs(7, 8, 3, true, sane));
  EXPECT_TRUE(needs(7, 16, 1, false, pnm));
  EXPECT_TRUE(needs(16, 1, 1, false, sane));
  EXPECT_TRUE(needs(10, 1, 1, false, white_is_one));  // pad bits are cleared
}

}  // namespace
}  // namespace korval::sim
