// SPDX-License-Identifier: MIT
// The page encoders of the korval tool: every format read back by Pillow and
// ImageMagick with exact pixels (JPEG by PSNR), rows given in uneven
// batches, and the failures an encoder must report.
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "encoders/image_encoder.h"
#include "encoders/encoder_test_support.h"

namespace korval::tool {
namespace {

using korval::testing::RunCommand;
using korval::testing::TempDir;
using korval::testing::WriteFileBytes;

enum class Format { kPnm, kTiff, kPng, kJpeg, kBmp };

std::unique_ptr<encoders::ImageEncoder> Make(Format format) {
  switch (format) {
    case Format::kPnm:
      return encoders::MakePnmEncoder();
    case Format::kTiff:
      return encoders::MakeTiffEncoder();
    case Format::kPng:
      return encoders::MakePngEncoder();
    case Format::kJpeg:
      return encoders::MakeJpegEncoder(95);
    case Format::kBmp:
      return encoders::MakeBmpEncoder();
  }
  return nullptr;
}

// Gives the rows in batches of 1, 2, 3, ... so the encoder sees uneven ones.
bool Encode(encoders::ImageEncoder* encoder, const encoders::RasterFormat& f, const std::string& rows, encoders::ByteSink* sink) {
  if (!encoder->Begin(f, sink)) return false;
  const std::size_t row_bytes = encoders::RasterRowBytes(f);
  std::uint32_t batch = 1;
  for (std::uint32_t y = 0; y < f.height; y += batch, ++batch) {
    std::uint32_t count = std::min(batch, f.height - y);
    if (!encoder->AddRows(reinterpret_cast<const unsigned char*>(&rows[y * row_bytes]), count)) return false;
  }
  return encoder->Finish();
}

struct ReadBackCase {
  const char* name;
  Format format;
  encoders::RasterFormat raster;
  double min_psnr;  // 0: exact
};

void PrintTo(const ReadBackCase& c, std::ostream* out) { *out << c.name; }

// Widths that are no multiple of 8 or 4 check the 1-bit tail and the BMP
// row padding.
const ReadBackCase kReadBackCases[] = {
    {"PnmBlackWhite", Format::kPnm, {37, 23, 1, 1, 75}, 0},
    {"PnmGray16", Format::kPnm, {37, 23, 16, 1, 75}, 0},
    {"PnmColor48", Format::kPnm, {37, 23, 16, 3, 75}, 0},
    {"TiffBlackWhite", Format::kTiff, {37, 23, 1, 1, 150}, 0},
    {"TiffGray", Format::kTiff, {37, 23, 8, 1, 150}, 0},
    {"TiffGray16", Format::kTiff, {37, 23, 16, 1, 150}, 0},
    {"TiffColor", Format::kTiff, {37, 23, 8, 3, 150}, 0},
    {"TiffColor48", Format::kTiff, {37, 23, 16, 3, 150}, 0},
    {"TiffManyStrips", Format::kTiff, {301, 700, 8, 1, 300}, 0},
    {"PngBlackWhite", Format::kPng, {37, 23, 1, 1, 100}, 0},
    {"PngGray", Format::kPng, {37, 23, 8, 1, 100}, 0},
    {"PngGray16", Format::kPng, {37, 23, 16, 1, 100}, 0},
    {"PngColor", Format::kPng, {37, 23, 8, 3, 100}, 0},
    {"PngColor48", Format::kPng, {37, 23, 16, 3, 100}, 0},
    // Pages whose compressed data outgrows the deflater's output step and
    // leaves in many IDAT chunks.
    {"PngColorManyChunks", Format::kPng, {1201, 700, 8, 3, 300}, 0},
    {"PngBlackWhiteManyChunks", Format::kPng, {2483, 900, 1, 1, 300}, 0},
    {"JpegGray", Format::kJpeg, {64, 48, 8, 1, 200}, 35},
    {"JpegColor", Format::kJpeg, {64, 48, 8, 3, 200}, 28},
    {"BmpBlackWhite", Format::kBmp, {37, 23, 1, 1, 300}, 0},
    {"BmpGray", Format::kBmp, {37, 23, 8, 1, 300}, 0},
    {"BmpColor", Format::kBmp, {37, 23, 8, 3, 300}, 0},
};

class ImageEncoderReadBackTest : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ImageEncoderReadBackTest, PillowAndImageMagickReadTheRowsBack) {
  const ReadBackCase& c = GetParam();
  TempDir dir;
  const std::string rows = Picture(c.raster);
  MemorySink sink;
  std::unique_ptr<encoders::ImageEncoder> encoder = Make(c.format);
  ASSERT_TRUE(Encode(encoder.get(), c.raster, rows, &sink)) << encoder->error();
  ASSERT_TRUE(WriteFileBytes(dir.File("image"), sink.data));
  ASSERT_TRUE(WriteFileBytes(dir.File("rows.raw"), rows));
  std::string command = "/usr/bin/python3 '" KORVAL_IMAGE_READBACK "' '" + dir.File("image") + "' '" +
                        dir.File("rows.raw") + "' " + std::to_string(c.raster.width) + " " +
                        std::to_string(c.raster.height) + " " + std::to_string(c.raster.bits_per_sample) + " " +
                        std::to_string(c.raster.channels) + " " + std::to_string(c.raster.dpi) +
                        (c.min_psnr > 0 ? " " + std::to_string(c.min_psnr) : std::string()) + " 2>&1";
  std::string output;
  EXPECT_EQ(RunCommand(command, &output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageEncoderReadBackTest, ::testing::ValuesIn(kReadBackCases),
                         [](const ::testing::TestParamInfo<ReadBackCase>& i) { return i.param.name; });

struct RefusalCase {
  const char* name;
  Format format;
  encoders::RasterFormat raster;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase kRefusals[] = {
    {"JpegGray16", Format::kJpeg, {8, 8, 16, 1, 0}, "8-bit grey and colour only"},
    {"JpegBlackWhite", Format::kJpeg, {8, 8, 1, 1, 0}, "8-bit grey and colour only"},
    {"BmpColor48", Format::kBmp, {8, 8, 16, 3, 0}, "16-bit"},
    {"PngTwoChannels", Format::kPng, {8, 8, 8, 2, 0}, "grey and RGB"},
    {"TiffEmpty", Format::kTiff, {0, 8, 8, 1, 0}, "empty"},
    {"PnmColourOneBit", Format::kPnm, {8, 8, 1, 3, 0}, "1-bit images are grey"},
    {"TiffBeyondFourGigabytes", Format::kTiff, {65536, 65536, 16, 3, 0}, "too large"},
};

class ImageEncoderRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImageEncoderRefusalTest, BeginRefusesWithAReasonAndWritesNothing) {
  const RefusalCase& c = GetParam();
  MemorySink sink;
  std::unique_ptr<encoders::ImageEncoder> encoder = Make(c.format);
  EXPECT_FALSE(encoder->Begin(c.raster, &sink));
  EXPECT_NE(encoder->error().find(c.reason), std::string::npos) << encoder->error();
  EXPECT_TRUE(sink.data.empty());
  // Later calls fail too and keep the first reason.
  unsigned char row[64] = {};
  EXPECT_FALSE(encoder->AddRows(row, 1));
  EXPECT_FALSE(encoder->Finish());
  EXPECT_NE(encoder->error().find(c.reason), std::string::npos) << encoder->error();
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageEncoderRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return i.param.name; });

const Format kAllFormats[] = {Format::kPnm, Format::kTiff, Format::kPng, Format::kJpeg, Format::kBmp};
const char* const kFormatNames[] = {"Pnm", "Tiff", "Png", "Jpeg", "Bmp"};

class ImageEncoderContractTest : public ::testing::TestWithParam<Format> {
 protected:
  const encoders::RasterFormat raster_{40, 30, 8, 3, 100};
};

TEST_P(ImageEncoderContractTest, AFailingSinkEndsTheEncodingAtEveryPoint) {
  const std::string rows = Picture(raster_);
  MemorySink whole;
  std::unique_ptr<encoders::ImageEncoder> reference = Make(GetParam());
  ASSERT_TRUE(Encode(reference.get(), raster_, rows, &whole)) << reference->error();
  // A sink that gives out after a few bytes, in the middle, or just
  // before the end: the encoding fails and says the sink failed.
  for (std::size_t limit : {std::size_t{0}, std::size_t{10}, whole.data.size() / 2, whole.data.size() - 1}) {
    MemorySink sink(limit);
    std::unique_ptr<encoders::ImageEncoder> encoder = Make(GetParam());
    EXPECT_FALSE(Encode(encoder.get(), raster_, rows, &sink)) << limit;
    EXPECT_EQ(encoder->error(), "the sink failed") << limit;
    EXPECT_FALSE(encoder->Finish());
  }
}

TEST_P(ImageEncoderContractTest, RowsBeyondTheHeightOrMissingAreRefused) {
  const std::string rows = Picture(raster_);
  const auto* bytes = reinterpret_cast<const unsigned char*>(rows.data());
  MemorySink sink;
  std::unique_ptr<encoders::ImageEncoder> encoder = Make(GetParam());
  ASSERT_TRUE(encoder->Begin(raster_, &sink));
  EXPECT_FALSE(encoder->AddRows(bytes, raster_.height + 1));
  EXPECT_NE(encoder->error().find("more rows"), std::string::npos) << encoder->error();
  ASSERT_TRUE(encoder->AddRows(bytes, raster_.height - 1));
  EXPECT_FALSE(encoder->Finish());
  EXPECT_NE(encoder->error().find("rows are missing"), std::string::npos) << encoder->error();

  std::unique_ptr<encoders::ImageEncoder> unstarted = Make(GetParam());
  EXPECT_FALSE(unstarted->AddRows(bytes, 1));
  EXPECT_NE(unstarted->error().find("not started"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageEncoderContractTest, ::testing::ValuesIn(kAllFormats),
                         [](const ::testing::TestParamInfo<Format>& i) {
                           return std::string(kFormatNames[static_cast<int>(i.param)]);
                         });

}  // namespace
}  // namespace korval::tool
