// SPDX-License-Identifier: MIT
// The pixel copy kernels: every table this processor runs (and the scalar
// one) writes every orientation, pixel format and sample order exactly as
// the independent model says, at odd widths and a height of one; each
// kernel matches the scalar one byte for byte at every run length without
// touching a byte outside its run; the 1-bit mirror and transpose match
// the bit-by-bit copy; and the choice of table follows KORVAL_SIMD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagedb/xfer_copy.h"
#include "imagedb/xfer_image_data.h"
#include "imagedb/xfer_kernels.h"
#include "xfer/picture_model.h"
#include "xfer/xfer_test_support.h"

namespace korval::testing {
namespace {

std::vector<std::uint32_t> KernelIndexes() {
  std::vector<std::uint32_t> indexes;
  for (std::uint32_t i = 0; i < AvailableXferKernelCount(); ++i) indexes.push_back(i);
  return indexes;
}

std::string KernelName(std::uint32_t index) { return AvailableXferKernels(index).name; }

using KernelCase = std::tuple<std::uint32_t /*kernel*/, PixelFormat, bool /*swap*/>;

class KernelOrientationTest : public ::testing::TestWithParam<KernelCase> {};

// Widths of 1, 3, 7, 17 and 33 pixels and 70 (past two AVX2 steps), one
// scan line or 40 written in batches of 17 (blocks of 16 and a line left
// over) or all at once.
TEST_P(KernelOrientationTest, StoredRowsMatchTheModel) {
  const auto [kernel, format, swap] = GetParam();
  ScopedXferKernels scoped(AvailableXferKernels(kernel));
  for (std::uint32_t orientation = 0; orientation < 8; ++orientation) {
    for (std::uint32_t pixels : {1u, 3u, 7u, 17u, 33u, 70u}) {
      for (std::uint32_t lines : {1u, 40u}) {
        for (std::uint32_t batch : {17u, 40u}) {
          PictureModel model(format, pixels, lines);
          XferImageData image;
          ASSERT_EQ(AllocateAndWrite(image, model, orientation, swap, 1, L"", batch), 0u);
          EXPECT_EQ(StoredRowsOf(image), model.StoredRows(orientation, swap))
              << "code " << orientation << ", " << pixels << " x " << lines << ", batches of " << batch;
        }
      }
    }
  }
}

std::string KernelCaseName(const ::testing::TestParamInfo<KernelCase>& info) {
  const auto [kernel, format, swap] = info.param;
  return KernelName(kernel) + "_" + format.name + (swap ? "_swap" : "_noswap");
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelOrientationTest,
                         ::testing::Combine(::testing::ValuesIn(KernelIndexes()),
                                            ::testing::Values(kBilevel, kGrey8, kGrey16, kRgb24, kRgb48),
                                            ::testing::Bool()),
                         KernelCaseName);

// Bytes that are not 0 anywhere, different at every position.
std::vector<unsigned char> Noise(std::size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 131 + seed * 71 + (i >> 3)) | 1);
  return bytes;
}

constexpr std::uint32_t kPixelSizes[] = {1, 2, 3, 6};
constexpr std::size_t kGuard = 40;  // sentinel bytes around every destination
constexpr unsigned char kSentinel = 0xA5;

class KernelRowTest : public ::testing::TestWithParam<std::uint32_t> {};

// Forward and mirrored rows of every length up to 80 pixels through
// CopyPixels, which hands them to the kernel; the sentinels around the
// destination show any store outside the run.
TEST_P(KernelRowTest, MatchesScalarAndStaysInsideTheRun) {
  const XferKernels& kernels = AvailableXferKernels(GetParam());
  for (std::uint32_t size : kPixelSizes) {
    for (bool swap : {false, true}) {
      for (bool mirror : {false, true}) {
        for (std::uint32_t count = 1; count <= 80; ++count) {
          std::vector<unsigned char> source = Noise(count * size, count);
          std::vector<unsigned char> want(count * size + 2 * kGuard, kSentinel);
          std::vector<unsigned char> got = want;
          const auto step = static_cast<std::ptrdiff_t>(mirror ? -static_cast<int>(size) : static_cast<int>(size));
          const std::size_t start = kGuard + (mirror ? (count - 1) * size : 0);
          {
            ScopedXferKernels scoped(ScalarXferKernels());
            CopyPixels(count, size, swap, want.data() + start, step, source.data(), size);
          }
          {
            ScopedXferKernels scoped(kernels);
            CopyPixels(count, size, swap, got.data() + start, step, source.data(), size);
          }
          ASSERT_EQ(got, want) << kernels.name << ": size " << size << (swap ? " swap" : "")
                               << (mirror ? " mirror" : "") << ", " << count << " pixels";
        }
      }
    }
  }
}

// Rows longer than the 1 KiB pieces upright (code 0) lines are copied in,
// at a width that leaves a partial piece and a vector step over, from
// lines of noise (no period a misplaced piece could hide in): each row
// must hold what code 2, which copies every row whole, stores in the
// mirror-image row.
TEST_P(KernelRowTest, RowsCopiedInPiecesMatchWholeRows) {
  ScopedXferKernels scoped(AvailableXferKernels(GetParam()));
  constexpr std::uint32_t kPixels = 1501;
  constexpr std::uint32_t kLines = 12;
  constexpr std::uint32_t kBatch = 5;
  for (const PixelFormat& format : {kGrey8, kGrey16, kRgb24, kRgb48}) {
    const std::uint32_t line_bytes = kPixels * format.samples_per_pixel * format.bits_per_sample / 8;
    const std::vector<unsigned char> lines = Noise(static_cast<std::size_t>(line_bytes) * kLines, kPixels);
    for (bool swap : {false, true}) {
      std::vector<unsigned char> stored[2];
      for (std::uint32_t code : {0u, 2u}) {
        XferImageData image;
        ASSERT_EQ(image.Allocate(kPixels, kLines, format.bits_per_sample, format.samples_per_pixel, code, 300, 0, 1,
                                 L""),
                  0u);
        if (!swap) image.SetSwapFlag(0);
        for (std::uint32_t first = 0; first < kLines; first += kBatch) {
          const std::uint32_t count = std::min(kBatch, kLines - first);
          ASSERT_EQ(image.WriteLines(lines.data() + static_cast<std::size_t>(first) * line_bytes, first, count,
                                     line_bytes),
                    0u);
        }
        stored[code / 2] = StoredRowsOf(image);
      }
      ASSERT_EQ(stored[0].size(), stored[1].size());
      const std::size_t stride = stored[0].size() / kLines;
      for (std::uint32_t row = 0; row < kLines; ++row) {
        const auto upright = stored[0].begin() + static_cast<std::ptrdiff_t>(row * stride);
        const auto flipped = stored[1].begin() + static_cast<std::ptrdiff_t>((kLines - 1 - row) * stride);
        EXPECT_TRUE(std::equal(upright, upright + static_cast<std::ptrdiff_t>(stride), flipped))
            << format.name << (swap ? " swap" : "") << ", stored row " << row;
      }
    }
  }
}

// Tiles of up to 16 rows across up to 130 lines (the 64-byte kernels take
// blocks of 64), lines read forwards and backwards; each row has its own
// block, guarded on both sides.
TEST_P(KernelRowTest, TransposeMatchesScalarAndStaysInsideTheRows) {
  const XferKernels& kernels = AvailableXferKernels(GetParam());
  for (std::uint32_t size : kPixelSizes) {
    for (bool swap : {false, true}) {
      for (bool backwards : {false, true}) {
        for (std::uint32_t pixels : {1u, 3u, 4u, 8u, 15u, 16u}) {
          for (std::uint32_t lines : {1u, 2u, 4u, 5u, 8u, 15u, 16u, 17u, 33u, 40u, 64u, 65u, 130u}) {
            const std::size_t pitch = pixels * size + 5;
            std::vector<unsigned char> source = Noise(pitch * lines, pixels + lines);
            const unsigned char* first = source.data() + (backwards ? (lines - 1) * pitch : 0);
            const std::ptrdiff_t step = backwards ? -static_cast<std::ptrdiff_t>(pitch) : pitch;
            const std::size_t row_bytes = lines * size + 2 * kGuard;
            std::vector<unsigned char> want(row_bytes * pixels, kSentinel);
            std::vector<unsigned char> got = want;
            std::vector<unsigned char*> want_rows, got_rows;
            for (std::uint32_t i = 0; i < pixels; ++i) {
              want_rows.push_back(want.data() + i * row_bytes + kGuard);
              got_rows.push_back(got.data() + i * row_bytes + kGuard);
            }
            PixelClass pixel_class;
            ASSERT_TRUE(PixelClassOf(size, &pixel_class));
            const bool reverse = swap && size >= 3;
            ScalarXferKernels().transpose[static_cast<int>(pixel_class)][reverse](want_rows.data(), first, step,
                                                                                 pixels, lines);
            {
              ScopedXferKernels scoped(kernels);
              TransposePixels(pixels, lines, size, swap, got_rows.data(), first, step);
            }
            ASSERT_EQ(got, want) << kernels.name << ": size " << size << (swap ? " swap" : "")
                                 << (backwards ? " backwards" : "") << ", " << pixels << " x " << lines;
          }
        }
      }
    }
  }
}


// The scalar table against the plain loop it replaces: pixel i at
// destination + (count - 1 - i) * size, samples reversed one by one.
TEST(ScalarKernelTest, MirrorWithSwapReversesPixelsAndSamples) {
  const unsigned char rgb[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  unsigned char out[9] = {};
  ScalarXferKernels().row[2][1][1](out, rgb, 3);
  const unsigned char want[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(0, std::memcmp(out, want, 9));
  const unsigned char rgb48[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  unsigned char out48[12] = {};
  ScalarXferKernels().row[3][1][1](out48, rgb48, 2);
  const unsigned char want48[12] = {11, 12, 9, 10, 7, 8, 5, 6, 3, 4, 1, 2};
  EXPECT_EQ(0, std::memcmp(out48, want48, 12));
}

// The 1-bit mirror and transpose against CopyBits, with the source's
// padding bits set (they must never be copied) and rows already holding
// bits (they must stay).
TEST_P(KernelRowTest, BitMirrorMatchesTheBitCopy) {
  ScopedXferKernels scoped(AvailableXferKernels(GetParam()));
  // Whole words from 128 pixels on, 16-byte vectors from 136, 64-byte ones
  // from 513.
  for (std::uint32_t count = 1; count <= 1100; ++count) {
    const std::uint32_t bytes = (count + 7) / 8;
    std::vector<unsigned char> line = Noise(bytes, count);
    line[bytes - 1] = static_cast<unsigned char>(line[bytes - 1] | (0xFFu >> (count % 8 == 0 ? 8 : count % 8)));
    std::vector<unsigned char> want(bytes + 4, 0), got(bytes + 4, 0);
    want[0] = got[0] = 0x10;
    CopyBits(count, {line.data(), 0}, BitStep::Bits(1), {want.data() + (count - 1) / 8, (count - 1) % 8},
             BitStep::Bits(-1));
    MirrorBits(count, line.data(), got.data());
    ASSERT_EQ(got, want) << AvailableXferKernels(GetParam()).name << ": " << count << " pixels";
  }
}

std::string KernelIndexName(const ::testing::TestParamInfo<std::uint32_t>& info) { return KernelName(info.param); }

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelRowTest, ::testing::ValuesIn(KernelIndexes()), KernelIndexName);

// Tiles of up to 128 rows (the vector kernels take whole tiles of 16
// source bytes and 16 lines a block; the rest is scalar).
TEST_P(KernelRowTest, BitTransposeMatchesTheBitCopy) {
  ScopedXferKernels scoped(AvailableXferKernels(GetParam()));
  for (bool backwards : {false, true}) {
    for (std::uint32_t lines : {1u, 7u, 9u, 16u, 40u, 64u, 100u, 300u}) {
      for (std::uint32_t column : {0u, 3u, 8u, 13u}) {
        for (std::uint32_t pixels : {1u, 5u, 8u, 127u, 128u}) {
          const std::size_t pitch = 19;  // bytes 1 to 16 hold pixels 8 to 135
          std::vector<unsigned char> source = Noise(pitch * lines, lines + column);
          const unsigned char* first = source.data() + (backwards ? (lines - 1) * pitch : 0);
          const std::ptrdiff_t step = backwards ? -static_cast<std::ptrdiff_t>(pitch) : pitch;
          const std::size_t row_bytes = (column + lines + 7) / 8 + 4;
          std::vector<unsigned char> want(row_bytes * pixels, 0);
          want[0] = 0x01;
          std::vector<unsigned char> got = want;
          std::vector<unsigned char*> rows;
          for (std::uint32_t i = 0; i < pixels; ++i) {
            rows.push_back(got.data() + i * row_bytes);
            CopyBits(lines, {first + 1 + i / 8, i % 8}, BitStep::Bytes(step),
                     {want.data() + i * row_bytes + column / 8, column % 8}, BitStep::Bits(1));
          }
          TransposeBits(pixels, lines, rows.data(), column, first, step, 1);
          ASSERT_EQ(got, want) << AvailableXferKernels(GetParam()).name << ": " << pixels << " x " << lines
                               << " at column " << column << (backwards ? " backwards" : "");
        }
      }
    }
  }
}

TEST(KernelChoiceTest, ANameThisProcessorRunsIsTakenAnythingElseGivesTheBest) {
  const XferKernels& best = AvailableXferKernels(AvailableXferKernelCount() - 1);
  EXPECT_STREQ(AvailableXferKernels(0).name, "scalar");
  EXPECT_EQ(&ChooseXferKernels("scalar"), &ScalarXferKernels());
  for (std::uint32_t i = 0; i < AvailableXferKernelCount(); ++i) {
    EXPECT_EQ(&ChooseXferKernels(AvailableXferKernels(i).name), &AvailableXferKernels(i));
  }
  for (const char* other : {static_cast<const char*>(nullptr), "", "SCALAR", "AVX512", "avx512f", "sse"}) {
    EXPECT_EQ(&ChooseXferKernels(other), &best) << (other != nullptr ? other : "(null)");
  }
  // A table that is not built, or not run here, is never chosen.
  if (Avx2XferKernels() == nullptr || !__builtin_cpu_supports("avx2")) {
    EXPECT_NE(&ChooseXferKernels("avx2"), Avx2XferKernels());
  }
  if (Avx512XferKernels() == nullptr || !__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("gfni") ||
      !__builtin_cpu_supports("avx512vbmi")) {
    EXPECT_NE(&ChooseXferKernels("avx512"), Avx512XferKernels());
  }
}

// Run under KORVAL_SIMD=scalar too (see CMakeLists.txt): the table in use
// is the one the variable names, or the best when it names none.
TEST(KernelChoiceTest, TheTableInUseFollowsKorvalSimd) {
  EXPECT_EQ(&ActiveXferKernels(), &ChooseXferKernels(std::getenv("KORVAL_SIMD")));
  {
    ScopedXferKernels scoped(ScalarXferKernels());
    EXPECT_EQ(&ActiveXferKernels(), &ScalarXferKernels());
  }
  EXPECT_EQ(&ActiveXferKernels(), &ChooseXferKernels(std::getenv("KORVAL_SIMD")));
}

}  // namespace
}  // namespace korval::testing
