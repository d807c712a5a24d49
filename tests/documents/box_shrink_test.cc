// SPDX-License-Identifier: MIT
// The integer box reduction gives, byte for byte, what libvips's float
// pipeline gives for the same boxes (samples widened to float, shrinkh,
// shrinkv, then + 0.5 and truncated, or left as floats), for 8 and 16-bit
// samples, one band and three, boxes of a power of two samples, and
// pictures whose width and height are no multiple of the box (libvips
// then adds a last, partial box; the whole boxes before it must agree).
// Pictures hold random samples, with the extremes among them.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "documents/box_shrink.h"

namespace korval::documents {
namespace {

struct Case {
  const char* name;
  VipsBandFormat format;
  int bands, box_x, box_y, width, height;
};

class BoxShrinkTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("box_shrink_test"), 0); }
};

// A picture of random samples (every tenth the lowest or highest value).
VipsImage* RandomPicture(const Case& c, std::vector<unsigned char>* memory) {
  const bool wide = c.format == VIPS_FORMAT_USHORT;
  const std::size_t samples = static_cast<std::size_t>(c.width) * c.height * c.bands;
  memory->resize(samples * (wide ? 2 : 1));
  std::mt19937 random(static_cast<unsigned>(c.width * 31 + c.box_x * 7 + c.box_y));
  const std::uint32_t top = wide ? 65535 : 255;
  for (std::size_t i = 0; i < samples; ++i) {
    std::uint32_t value = random() % (top + 1);
    if (i % 10 == 0) value = (i / 10) % 2 == 0 ? 0 : top;
    if (wide) {
      const auto sample = static_cast<std::uint16_t>(value);
      std::memcpy(memory->data() + 2 * i, &sample, 2);
    } else {
      (*memory)[i] = static_cast<unsigned char>(value);
    }
  }
  return vips_image_new_from_memory(memory->data(), memory->size(), c.width, c.height, c.bands, c.format);
}

// The bytes of every pixel of `image`, or empty when it cannot be computed.
std::vector<unsigned char> Pixels(VipsImage* image) {
  std::size_t size = 0;
  void* data = vips_image_write_to_memory(image, &size);
  if (data == nullptr) return {};
  std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  g_free(data);
  return bytes;
}

TEST(BoxShrinkFactors, OnlyPowersOfTwoUpTo256SamplesAreExact) {
  EXPECT_TRUE(ShrinksExactly(2, 2));
  EXPECT_TRUE(ShrinksExactly(1, 2));
  EXPECT_TRUE(ShrinksExactly(16, 16));
  EXPECT_TRUE(ShrinksExactly(4, 8));
  EXPECT_FALSE(ShrinksExactly(3, 3));
  EXPECT_FALSE(ShrinksExactly(2, 3));
  EXPECT_FALSE(ShrinksExactly(32, 16));
}

TEST_P(BoxShrinkTest, GivesTheFloatPipelinesBytes) {
  const Case c = GetParam();
  std::vector<unsigned char> memory;
  VipsImage* in = RandomPicture(c, &memory);
  ASSERT_NE(in, nullptr);
  // libvips's own reduction in floats, as the page's pipeline builds it.
  VipsImage *wide = nullptr, *across = nullptr, *down = nullptr, *rounded = nullptr, *cast = nullptr;
  ASSERT_EQ(vips_linear1(in, &wide, 1.0, 0.0, nullptr), 0);
  ASSERT_EQ(vips_shrinkh(wide, &across, c.box_x, nullptr), 0);
  ASSERT_EQ(vips_shrinkv(across, &down, c.box_y, nullptr), 0);
  ASSERT_EQ(vips_linear1(down, &rounded, 1.0, 0.5, nullptr), 0);
  ASSERT_EQ(vips_cast(rounded, &cast, c.format, nullptr), 0);
  // The whole boxes.
  const int width = c.width / c.box_x, height = c.height / c.box_y;
  ASSERT_GE(down->Xsize, width);
  ASSERT_GE(down->Ysize, height);
  for (bool to_float : {false, true}) {
    SCOPED_TRACE(to_float ? "as floats" : "rounded");
    VipsImage* whole = nullptr;
    ASSERT_EQ(vips_extract_area(to_float ? down : cast, &whole, 0, 0, width, height, nullptr), 0);
    VipsImage* ours = BoxShrink(in, c.box_x, c.box_y, width, height, to_float);
    ASSERT_NE(ours, nullptr) << vips_error_buffer();
    EXPECT_EQ(ours->Xsize, width);
    EXPECT_EQ(ours->Ysize, height);
    EXPECT_EQ(ours->Bands, c.bands);
    EXPECT_EQ(ours->BandFmt, to_float ? VIPS_FORMAT_FLOAT : c.format);
    const std::vector<unsigned char> expected = Pixels(whole), got = Pixels(ours);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(got == expected) << "the reductions differ";
    g_object_unref(ours);
    g_object_unref(whole);
  }
  for (VipsImage* image : {cast, rounded, down, across, wide, in}) g_object_unref(image);
}

TEST(BoxShrinkRefusal, BoxesPastThePictureOrOtherFactorsAreRefused) {
  ASSERT_EQ(VIPS_INIT("box_shrink_test"), 0);
  std::vector<unsigned char> memory;
  VipsImage* in = RandomPicture({"", VIPS_FORMAT_UCHAR, 1, 2, 2, 9, 9}, &memory);
  ASSERT_NE(in, nullptr);
  // A box past the right or the bottom edge, a box of 9 samples, no width.
  const std::array<int, 4> refused[] = {{2, 2, 5, 4}, {2, 2, 4, 5}, {3, 3, 3, 3}, {2, 2, 0, 4}};
  for (auto [box_x, box_y, width, height] : refused) {
    VipsImage* out = BoxShrink(in, box_x, box_y, width, height, false);
    EXPECT_EQ(out, nullptr) << box_x << " x " << box_y << " to " << width << " x " << height;
    if (out != nullptr) g_object_unref(out);
    vips_error_clear();
  }
  g_object_unref(in);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxShrinkTest,
    ::testing::Values(Case{"Rgb2x2", VIPS_FORMAT_UCHAR, 3, 2, 2, 2480, 70},
                      Case{"Grey2x2Odd", VIPS_FORMAT_UCHAR, 1, 2, 2, 301, 99},
                      Case{"Rgb4x4", VIPS_FORMAT_UCHAR, 3, 4, 4, 203, 66},
                      Case{"Rgb2x4", VIPS_FORMAT_UCHAR, 3, 2, 4, 120, 41},
                      Case{"Grey1x2", VIPS_FORMAT_UCHAR, 1, 1, 2, 77, 64},
                      Case{"Rgb16x16", VIPS_FORMAT_UCHAR, 3, 16, 16, 300, 200},
                      Case{"Rgb16Bit2x2", VIPS_FORMAT_USHORT, 3, 2, 2, 333, 57},
                      Case{"Grey16Bit8x8", VIPS_FORMAT_USHORT, 1, 8, 8, 131, 129}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korval::documents
