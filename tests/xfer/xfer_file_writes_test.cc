// SPDX-License-Identifier: MIT
// Segment pages whose rows fill their stride, and 1-bit pages, are written
// through their files, a piece of rows at a time, and read back through
// the views. Every upright code and format must store exactly what the model
// computes, with pieces of one row and of several, across a segment
// boundary, and when a file write fails (the batch then goes through the
// views).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <korval/result_codes.h>

#include "imagedb/xfer_image_data.h"
#include "platform/env.h"
#include "support/temp_dir.h"
#include "xfer/picture_model.h"
#include "xfer/xfer_test_support.h"

namespace korval::testing {
namespace {

// The real segment files, counting the writes made through them; an armed
// write scribbles over its range and reports failure.
class FileWriteEnv : public platform::EnvWrapper {
 public:
  FileWriteEnv() : EnvWrapper(platform::Env::Default()) {}

  // The `n`th write from now (1 = the next) fails.
  void FailWrite(std::uint32_t n) {
    writes_ = 0;
    fail_ = n;
  }
  std::uint32_t writes() const { return writes_; }

  platform::FileStatus CreateSegmentFile(const std::string& folder, const std::string& prefix, std::uint64_t size,
                                         std::unique_ptr<platform::SegmentFile>* file) override {
    std::unique_ptr<platform::SegmentFile> real;
    platform::FileStatus status = EnvWrapper::CreateSegmentFile(folder, prefix, size, &real);
    if (status == platform::FileStatus::kOk) file->reset(new CountedSegment(this, std::move(real)));
    return status;
  }

 private:
  class CountedSegment : public platform::SegmentFile {
   public:
    CountedSegment(FileWriteEnv* env, std::unique_ptr<platform::SegmentFile> real)
        : env_(env), real_(std::move(real)) {}
    std::uint64_t size() const override { return real_->size(); }
    platform::FileStatus Map(unsigned char** view) override { return real_->Map(view); }
    void Unmap() override { real_->Unmap(); }
    void ReleasePages() override { real_->ReleasePages(); }
    void PrepareViewForWriting() override { real_->PrepareViewForWriting(); }
    bool WriteAt(std::uint64_t offset, const void* source, std::size_t bytes) override {
      if (++env_->writes_ != env_->fail_) return real_->WriteAt(offset, source, bytes);
      std::vector<unsigned char> junk(bytes, 0xA5);
      real_->WriteAt(offset, junk.data(), bytes);
      return false;
    }

   private:
    FileWriteEnv* env_;
    std::unique_ptr<platform::SegmentFile> real_;
  };

  std::uint32_t writes_ = 0;
  std::uint32_t fail_ = 0;
};

class FileWritesTest : public ::testing::Test {
 protected:
  TempDir dir_;
  FileWriteEnv env_;
  platform::ScopedEnv scoped_{&env_};
};

// The info header and palette of a page, read through its view.
std::vector<unsigned char> HeadersOf(XferImageData& image) {
  unsigned char* base = nullptr;
  XFER_IMAGE_PROPERTY property{};
  if (image.GetHeaderAddress(&base) != 0 || image.GetProperty(&property) != 0) return {};
  const std::size_t size = 40 + (property.BitsPerSample * property.SamplesPerPixel <= 8
                                     ? (std::size_t{1} << (property.BitsPerSample * property.SamplesPerPixel)) * 4
                                     : 0);
  return std::vector<unsigned char>(base, base + size);
}

struct Picture {
  const char* name;
  std::uint32_t pixels;
  std::uint32_t lines;
  std::uint32_t batch;
};
// Rows of 1024 pixels: a batch is one piece. Rows of 44000 pixels: 16 bits
// and more make rows above a piece's 256 KiB, so each row is a piece of
// its own and a batch several. Rows of 1001 pixels leave 1-bit rows with
// padding bits and bytes.
constexpr Picture kPictures[] = {{"narrow", 1024, 40, 13}, {"wide", 44000, 5, 2}};
constexpr Picture kOddPictures[] = {{"narrow", 1024, 40, 13}, {"padded", 1001, 40, 13}};

using FileWriteCase = std::tuple<PixelFormat, bool /*swap*/, std::uint32_t /*orientation*/, Picture>;

class FileWriteOrientationTest : public FileWritesTest, public ::testing::WithParamInterface<FileWriteCase> {};

TEST_P(FileWriteOrientationTest, StoredRowsAndHeadersMatchTheModelAndThePageInMemory) {
  const auto [format, swap, orientation, picture] = GetParam();
  PictureModel model(format, picture.pixels, picture.lines);
  XferImageData image;
  ASSERT_EQ(AllocateAndWrite(image, model, orientation, swap, 2, Wide(dir_.path()), picture.batch), 0u);
  EXPECT_GT(env_.writes(), 1u) << "written through the files";
  EXPECT_EQ(StoredRowsOf(image), model.StoredRows(orientation, swap));
  XferImageData in_memory;
  ASSERT_EQ(AllocateAndWrite(in_memory, model, orientation, swap, 1, Wide(dir_.path()), picture.batch), 0u);
  EXPECT_EQ(HeadersOf(image), HeadersOf(in_memory));
}

std::string CaseName(const ::testing::TestParamInfo<FileWriteCase>& info) {
  const auto [format, swap, orientation, picture] = info.param;
  return std::string(format.name) + (swap ? "_swap" : "_noswap") + "_code" + std::to_string(orientation) + "_" +
         picture.name;
}

INSTANTIATE_TEST_SUITE_P(UprightCodes, FileWriteOrientationTest,
                         ::testing::Combine(::testing::Values(kGrey8, kGrey16, kRgb24, kRgb48), ::testing::Bool(),
                                            ::testing::Range(0u, 4u), ::testing::ValuesIn(kPictures)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(UprightBilevel, FileWriteOrientationTest,
                         ::testing::Combine(::testing::Values(kBilevel), ::testing::Values(true),
                                            ::testing::Range(0u, 4u), ::testing::ValuesIn(kOddPictures)),
                         CaseName);

// 1-bit rows are ORed into. Lines 10 to 22 set whole (a batch that meets
// rows the files hold, so it goes through the views) reach rows 13 to 22
// first through the views; the later batches that take those rows must
// add their bits to them, not write pieces of zeros over them.
TEST_F(FileWritesTest, BilevelRowsReachedThroughTheViewsKeepTheirBits) {
  for (std::uint32_t orientation : {0u, 2u}) {
    PictureModel model(kBilevel, 1001, 40);
    XferImageData image;
    ASSERT_EQ(image.Allocate(1001, 40, 1, 1, orientation, 300, 0, 2, Wide(dir_.path()).c_str()), 0u);
    const std::uint32_t pitch = model.LineBytes();
    auto write_model = [&](std::uint32_t first, std::uint32_t count) {
      std::vector<unsigned char> lines = model.ScanLines(first, count, pitch);
      return image.WriteLines(lines.data(), first, count, pitch);
    };
    ASSERT_EQ(write_model(0, 13), 0u);
    const std::uint32_t writes = env_.writes();
    EXPECT_GT(writes, 1u) << "the first batch goes through the files";
    std::vector<unsigned char> ones(static_cast<std::size_t>(pitch) * 13, 0xFF);
    ASSERT_EQ(image.WriteLines(ones.data(), 10, 13, pitch), 0u);
    for (std::uint32_t first = 13; first < 40; first += 13) ASSERT_EQ(write_model(first, std::min(13u, 40 - first)), 0u);
    EXPECT_EQ(env_.writes(), writes) << "later batches go through the views";
    std::vector<unsigned char> expected = model.StoredRows(orientation, true);
    const std::size_t stride = model.Stride(orientation);
    for (std::uint32_t line = 10; line < 23; ++line) {
      const std::size_t row = orientation == 0 ? 40 - 1 - line : line;
      // Every pixel set; the padding bits of the last byte and the padding
      // bytes stay zero.
      for (std::size_t i = 0; i < 1001 / 8; ++i) expected[row * stride + i] = 0xFF;
      expected[row * stride + 1001 / 8] = static_cast<unsigned char>(0xFF00u >> (1001 % 8));
    }
    EXPECT_EQ(StoredRowsOf(image), expected) << "code " << orientation;
  }
}

// Write 1 is the headers, 2 the first batch of 13 lines, 5 the last (one
// line).
TEST_F(FileWritesTest, AFailedFileWriteIsMadeGoodThroughTheViews) {
  for (std::uint32_t failing : {1u, 2u, 5u}) {
    for (const PixelFormat& format : {kGrey8, kRgb24, kBilevel}) {
      PictureModel model(format, 1024, 40);
      env_.FailWrite(failing);
      XferImageData image;
      ASSERT_EQ(AllocateAndWrite(image, model, 0, true, 2, Wide(dir_.path()), 13), 0u);
      ASSERT_GE(env_.writes(), failing);
      EXPECT_EQ(StoredRowsOf(image), model.StoredRows(0, true)) << "write " << failing << " " << format.name;
      env_.FailWrite(0);
      XferImageData in_memory;
      ASSERT_EQ(AllocateAndWrite(in_memory, model, 0, true, 1, Wide(dir_.path()), 13), 0u);
      EXPECT_EQ(HeadersOf(image), HeadersOf(in_memory)) << "write " << failing << " " << format.name;
    }
  }
}

// 4 grey pixels a row fill the stride; segment 0 holds 33554176 rows (see
// xfer_segments_test.cc), so batches of 7 lines around the boundary are
// cut there into a piece for each file. Only the two files' space is
// reserved on disk, never written whole.
TEST_F(FileWritesTest, BatchesAcrossTheSegmentBoundaryLandInBothFiles) {
  constexpr KULONG kWidth = 4;
  constexpr KULONG kLinesPerSegment = 33554176;
  constexpr KULONG kHeight = kLinesPerSegment + 64;
  auto pixel = [](KULONG x, KULONG y) { return static_cast<unsigned char>(y * 7 + x * 61 + (y >> 8)); };
  struct {
    std::uint32_t orientation;
    KULONG first;  // scan lines whose rows straddle the boundary
  } cases[] = {{0, 40}, {2, kLinesPerSegment - 30}};
  const KULONG count = 60;
  for (const auto& c : cases) {
    XferImageData image;
    ASSERT_EQ(image.Allocate(kWidth, kHeight, 8, 1, c.orientation, 300, 0, 2, Wide(dir_.path()).c_str()), 0u);
    for (KULONG first = c.first; first < c.first + count; first += 7) {
      const KULONG n = std::min<KULONG>(7, c.first + count - first);
      std::vector<unsigned char> lines(n * kWidth);
      for (KULONG j = 0; j < n * kWidth; ++j) lines[j] = pixel(j % kWidth, first + j / kWidth);
      ASSERT_EQ(image.WriteLines(lines.data(), first, n, kWidth), 0u);
    }
    const bool flipped = c.orientation == 2;
    std::vector<unsigned char> rows(count * kWidth);
    ASSERT_EQ(image.ReadLines(rows.data(), flipped ? kHeight - (c.first + count) : c.first, count, kWidth), 0u);
    for (KULONG i = 0; i < count; ++i) {
      const KULONG y = flipped ? c.first + count - 1 - i : c.first + i;
      for (KULONG x = 0; x < kWidth; ++x) {
        ASSERT_EQ(rows[i * kWidth + x], pixel(x, y)) << "code " << c.orientation << " line " << y;
      }
    }
  }
}

}  // namespace
}  // namespace korval::testing
