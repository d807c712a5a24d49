// SPDX-License-Identifier: MIT
// XferImageData in one thread: allocation checks and storage kinds, row
// addressing, reading, refused arguments, the abort flag and the save file
// name.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <korval/result_codes.h>

#include "imagedb/xfer_image_data.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"
#include "xfer/picture_model.h"
#include "xfer/xfer_test_support.h"

namespace korval::testing {
namespace {

// Compares padding as well as fields, so both sides must come from PropertyOf, which gives the
// padding a known value first.
bool SameProperty(const XFER_IMAGE_PROPERTY& a, const XFER_IMAGE_PROPERTY& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The 0xAB fill also exposes a field that GetProperty leaves unwritten: it would read as 0xAB
// bytes, not as a plausible zero.
XFER_IMAGE_PROPERTY PropertyOf(XferImageData& image) {
  XFER_IMAGE_PROPERTY property;
  std::memset(&property, 0xAB, sizeof property);  // padding too, for SameProperty
  EXPECT_EQ(image.GetProperty(&property), 0u);
  return property;
}

TEST(XferPropertyTest, NewObjectReportsZerosWithSwapAndBottomUpSet) {
  XferImageData image;
  XFER_IMAGE_PROPERTY property = PropertyOf(image);
  EXPECT_EQ(property.Width, 0u);
  EXPECT_EQ(property.Height, 0u);
  EXPECT_EQ(property.BytesPerLine, 0u);
  EXPECT_EQ(property.BitsPerSample, 0u);
  EXPECT_EQ(property.SamplesPerPixel, 0u);
  EXPECT_EQ(property.Resolution, 0u);
  EXPECT_EQ(property.Orientation, 0u);
  EXPECT_EQ(property.Transposed, 0);
  EXPECT_EQ(property.SwapSamples, 1);
  EXPECT_EQ(property.BottomUp, 1);
  EXPECT_EQ(property.StorageFlag, 0);
  EXPECT_EQ(property.DocumentType, 0u);
  // A null property pointer has its own result code, not the IDB_ERR_NULL_ARGUMENT that the line
  // and file name calls return.
  EXPECT_EQ(image.GetProperty(nullptr), IDB_ERR_XFER_PROPERTY_ARG);
  EXPECT_EQ(image.GetPropertyValidFlag(), 0);
}

TEST(XferPropertyTest, ReportsWhatAllocateRecorded) {
  XferImageData image;
  // Code 6 exchanges the sides, so 20 x 9 is reported as 9 x 20, and a row of 9 * 3 = 27 bytes is
  // padded to 28. The 7 is the storage flag and the 1 after it the storage kind, two separate
  // values.
  ASSERT_EQ(image.Allocate(20, 9, 8, 3, 6, 600, 7, 1, nullptr), 0u);
  image.SetDocumentType(0x1234);
  XFER_IMAGE_PROPERTY p = PropertyOf(image);
  EXPECT_EQ(p.Width, 9u);
  EXPECT_EQ(p.Height, 20u);
  EXPECT_EQ(p.BytesPerLine, 28u);
  EXPECT_EQ(p.BitsPerSample, 8u);
  EXPECT_EQ(p.SamplesPerPixel, 3u);
  EXPECT_EQ(p.Resolution, 600u);
  EXPECT_EQ(p.Orientation, 6u);
  EXPECT_EQ(p.Transposed, 1);
  EXPECT_EQ(p.StorageFlag, 7);
  EXPECT_EQ(p.DocumentType, 0x1234);
  EXPECT_EQ(image.GetPropertyValidFlag(), 1);
  EXPECT_EQ(image.GetStorageKind(), 1);
}

// Holds the arguments that Allocate checks before it records anything. The storage flag and kind
// are the same for all cases and are set in the test.
struct ArgumentCase {
  const char* name;
  KULONG width, height, bits, samples, orientation, resolution;
  KULONG result;
};

// In the order of the checks: each case also breaks a later rule, which
// must not be the one reported.
const ArgumentCase kArgumentCases[] = {
    {"zero_width", 0, 10, 2, 2, 9, 300, IDB_ERR_ALLOC_ZERO_SIZE},
    {"zero_height", 10, 0, 8, 1, 0, 300, IDB_ERR_ALLOC_ZERO_SIZE},
    {"zero_resolution", 10, 10, 8, 1, 0, 0, IDB_ERR_ALLOC_ZERO_SIZE},
    {"two_bits", 10, 10, 2, 2, 9, 300, IDB_ERR_ALLOC_BITS},
    {"twelve_bits", 10, 10, 12, 1, 0, 300, IDB_ERR_ALLOC_BITS},
    {"two_samples", 10, 10, 8, 2, 9, 300, IDB_ERR_ALLOC_SAMPLES},
    {"four_samples", 10, 10, 16, 4, 0, 300, IDB_ERR_ALLOC_SAMPLES},
    {"bilevel_rgb", 10, 10, 1, 3, 9, 300, IDB_ERR_ALLOC_SAMPLES},
    {"orientation_8", 10, 10, 8, 3, 8, 300, IDB_ERR_ALLOC_ORIENTATION},
};

class AllocateArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(AllocateArgumentTest, IsRefusedWithItsCodeChangingNothing) {
  const ArgumentCase& c = GetParam();
  XferImageData image;
  XFER_IMAGE_PROPERTY before = PropertyOf(image);
  // Asks for storage flag 1 and kind 1, both different from the values of a new object, so the
  // checks below would notice if either had been recorded before the refusal.
  EXPECT_EQ(image.Allocate(c.width, c.height, c.bits, c.samples, c.orientation, c.resolution, 1, 1, nullptr),
            c.result);
  EXPECT_TRUE(SameProperty(PropertyOf(image), before));
  EXPECT_EQ(image.GetPropertyValidFlag(), 0);
  EXPECT_EQ(image.GetStorageKind(), 0);
}

INSTANTIATE_TEST_SUITE_P(Checks, AllocateArgumentTest, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Follows the layout of one memory block: 40 bytes of info header, 2 palette entries of 4 bytes,
// then the rows from byte 48. A row of 1001 bits takes 128 bytes, so 1280 zero bytes are expected.
TEST(XferStorageTest, MemoryImageStartsWithHeaderPaletteAndZeroRows) {
  XferImageData image;
  ASSERT_EQ(image.Allocate(1001, 10, 1, 1, 0, 300, 0, 1, nullptr), 0u);
  unsigned char* header = nullptr;
  ASSERT_EQ(image.GetHeaderAddress(&header), 0u);
  EXPECT_EQ(header[0], 40);
  EXPECT_EQ(header[14], 1);   // biBitCount
  EXPECT_EQ(header[32], 2);   // biClrUsed
  const unsigned char palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  EXPECT_EQ(0, std::memcmp(header + 40, palette, 8));
  unsigned char* row0 = nullptr;
  ASSERT_EQ(image.GetLineAddress(0, 0, &row0), 0u);
  EXPECT_EQ(row0, header + 48);
  EXPECT_EQ(StoredRowsOf(image), std::vector<unsigned char>(128 * 10, 0));
}

// Allocate accepts a kind it has no storage for and still records the geometry. The valid flag
// therefore says that the properties are set, not that there are rows to use; each later access
// has to be refused by itself.
TEST(XferStorageTest, UnknownStorageKindHasNoRows) {
  XferImageData image;
  ASSERT_EQ(image.Allocate(10, 10, 8, 1, 0, 300, 0, 3, nullptr), 0u);
  EXPECT_EQ(image.GetStorageKind(), 3);
  EXPECT_EQ(image.GetPropertyValidFlag(), 1);
  // Starts as a non-null pointer, so the null seen after the call must have been written by the
  // failed GetLineAddress.
  unsigned char* address = reinterpret_cast<unsigned char*>(&image);
  EXPECT_EQ(image.GetLineAddress(0, 1, &address), IDB_ERR_XFER_MAP);
  EXPECT_EQ(address, nullptr);
  unsigned char buffer[12] = {};
  EXPECT_EQ(image.ReadLines(buffer, 0, 1, 12), IDB_ERR_XFER_MAP);
  EXPECT_EQ(image.WriteLines(buffer, 0, 1, 12), IDB_ERR_XFER_MAP);
  EXPECT_EQ(image.GetHeaderAddress(&address), IDB_ERR_XFER_MAP);
  // Mapping reports the storage code, while the row and header calls above report the mapping
  // code.
  EXPECT_EQ(image.MapStorage(), IDB_ERR_XFER_STORAGE);
}

// Only the low byte of the kind is kept, and it is what decides the
// storage: 258 is kind 2.
TEST(XferStorageTest, KindIsDecidedFromItsLowByte) {
  // Declared before the image so that it is destroyed after it: the image lets go of its storage
  // while the directory object still exists.
  TempDir dir;
  XferImageData image;
  ASSERT_EQ(image.Allocate(10, 10, 8, 1, 0, 300, 0, 258, Wide(dir.path()).c_str()), 0u);
  EXPECT_EQ(image.GetStorageKind(), 2);
  EXPECT_FALSE(OpenSegmentFiles(dir.path()).empty());
  const unsigned char line[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(image.WriteLines(line, 9, 1, 10), 0u);
  unsigned char out[10] = {};
  ASSERT_EQ(image.ReadLines(out, 9, 1, 10), 0u);
  EXPECT_EQ(0, std::memcmp(out, line, 10));
}

TEST(XferStorageTest, MemoryRefusedIsAGlobalAllocFailureThatKeepsTheGeometry) {
  FailingAllocEnv env;
  platform::ScopedEnv scoped(&env);
  // 30040 is the exact size of this image, 3000 * 10 + 40, so the threshold catches the block for
  // the image and lets smaller allocations through.
  env.FailAtLeast(30040);
  XferImageData image;
  EXPECT_EQ(image.Allocate(1000, 10, 8, 3, 0, 300, 0, 1, nullptr), IDB_ERR_XFER_GLOBAL_ALLOC);
  // The geometry is recorded before the memory is requested, so it stays valid after the failure
  // although no row can be addressed.
  EXPECT_EQ(image.GetPropertyValidFlag(), 1);
  EXPECT_EQ(PropertyOf(image).BytesPerLine, 3000u);
  unsigned char* address = nullptr;
  EXPECT_EQ(image.GetLineAddress(0, 1, &address), IDB_ERR_XFER_MAP);
  // Zero turns the failures off rather than failing every size. The second Allocate then shows
  // that the same object can be used again after a failed attempt.
  env.FailAtLeast(0);
  EXPECT_EQ(image.Allocate(1000, 10, 8, 3, 0, 300, 0, 1, nullptr), 0u);
  EXPECT_EQ(image.GetLineAddress(0, 1, &address), 0u);
}

// The result code depends on the storage kind: too large an image is a global allocation failure
// for kind 1 and a storage failure for kind 2.
struct SizeLimitCase {
  const char* name;
  KULONG width, height, bits, samples, kind;
  KULONG result;
  XferImageData::BOOL recorded;  // the geometry was recorded before the refusal
};

// 65536 x 65536 grey is 4294967296 bytes before the header, one more than 32 bits can count, yet
// its stride is fine and the geometry is recorded. A width of 0xFFFFFFFF at 6 bytes per pixel
// already fails in the stride, so nothing is recorded. The last two have a valid geometry that
// cannot be divided into segments.
const SizeLimitCase kSizeLimitCases[] = {
    {"memory_over_4GiB", 65536, 65536, 8, 1, 1, IDB_ERR_XFER_GLOBAL_ALLOC, 1},
    {"memory_stride_over_32_bits", 0xFFFFFFFFu, 1, 16, 3, 1, IDB_ERR_XFER_GLOBAL_ALLOC, 0},
    {"segments_stride_over_32_bits", 0xFFFFFFFFu, 1, 16, 3, 2, IDB_ERR_XFER_STORAGE, 0},
    {"segments_row_longer_than_a_segment", 134216668, 1, 8, 1, 2, IDB_ERR_XFER_STORAGE, 1},
    {"sixty_five_segments", 10000, 290000, 8, 3, 2, IDB_ERR_XFER_STORAGE, 1},
};

class SizeLimitTest : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(SizeLimitTest, IsRefusedBeforeAnythingIsCreated) {
  const SizeLimitCase& c = GetParam();
  TempDir dir;
  FailingAllocEnv env;  // counts the allocations
  platform::ScopedEnv scoped(&env);
  XferImageData image;
  EXPECT_EQ(image.Allocate(c.width, c.height, c.bits, c.samples, 0, 300, 0, c.kind, Wide(dir.path()).c_str()),
            c.result);
  // The refusal has to come from arithmetic alone: no allocation was tried, and below, no segment
  // file is open and the directory is still empty.
  EXPECT_EQ(env.count(), 0u);
  EXPECT_TRUE(OpenSegmentFiles(dir.path()).empty());
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_EQ(image.GetPropertyValidFlag(), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(Limits, SizeLimitTest, ::testing::ValuesIn(kSizeLimitCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Unmapping withdraws the addresses but keeps the contents. Any pointer taken before it has to be
// fetched again after MapStorage.
TEST(XferStorageTest, UnmapAndMapAgainKeepsTheImage) {
  PictureModel model(kGrey8, 5, 4);
  XferImageData image;
  ASSERT_EQ(AllocateAndWrite(image, model, 0, true, 1, L"", 4), 0u);
  image.UnmapStorage();
  unsigned char* address = nullptr;
  EXPECT_EQ(image.GetLineAddress(0, 0, &address), IDB_ERR_XFER_MAP);
  ASSERT_EQ(image.MapStorage(), 0u);
  EXPECT_EQ(StoredRowsOf(image), model.StoredRows(0, true));
  ASSERT_EQ(image.GetHeaderAddress(&address), 0u);
  EXPECT_EQ(address[0], 40);
}

TEST(XferReadTest, RowsComeOutTopDownPacked) {
  PictureModel model(kRgb24, 5, 4);  // stride 16, 15 bytes of pixels
  XferImageData image;
  ASSERT_EQ(AllocateAndWrite(image, model, 0, true, 1, L"", 2), 0u);
  std::vector<unsigned char> stored = model.StoredRows(0, true);
  // Room for 3 rows of 15 bytes without the padding byte of each stored row, so a copy by stride
  // would run past the end.
  std::vector<unsigned char> out(3 * 15);
  ASSERT_EQ(image.ReadLines(out.data(), 0, 3, 15), 0u);
  for (int r = 0; r < 3; ++r) {
    // Picture row r is storage row 3 - r: reading row 0 gives the end of
    // the storage.
    EXPECT_EQ(0, std::memcmp(out.data() + r * 15, stored.data() + (3 - r) * 16, 15)) << r;
  }
}

// Selects the method that BoundsTest calls for a case.
enum class Call { kRead, kWrite, kAddress };

// For kAddress, first is the row, and count is not a number of rows but the bottom-up argument,
// with any nonzero value meaning true; bytes is unused and 0.
struct BoundsCase {
  const char* name;
  Call call;
  std::uint32_t orientation;
  KULONG first, count, bytes;  // bytes: per row for reads, pitch for writes
  bool null_buffer;
  KULONG result;
};

// Image: 6 pixels per scan line, 5 scan lines, 8-bit grey (stride 8 in
// codes 0-3; 5 pixels wide and 6 rows high in codes 4-7).
const BoundsCase kBoundsCases[] = {
    {"read_row_at_height", Call::kRead, 0, 5, 1, 6, false, IDB_ERR_XFER_MAP},
    {"read_past_height", Call::kRead, 0, 4, 2, 6, false, IDB_ERR_XFER_MAP},
    {"read_wrapping_count", Call::kRead, 0, 1, 0xFFFFFFFFu, 6, false, IDB_ERR_XFER_MAP},
    {"read_wrapping_row", Call::kRead, 0, 0xFFFFFFFFu, 2, 6, false, IDB_ERR_XFER_MAP},
    {"read_wider_than_stride", Call::kRead, 0, 0, 1, 9, false, IDB_ERR_XFER_MAP},
    {"read_null_buffer", Call::kRead, 0, 0, 1, 6, true, IDB_ERR_NULL_ARGUMENT},
    {"read_transposed_past_height", Call::kRead, 4, 5, 2, 5, false, IDB_ERR_XFER_MAP},
    {"write_past_scan", Call::kWrite, 0, 4, 2, 6, false, IDB_ERR_XFER_MAP},
    {"write_line_at_end", Call::kWrite, 2, 5, 1, 6, false, IDB_ERR_XFER_MAP},
    {"write_wrapping_line", Call::kWrite, 1, 0xFFFFFFFFu, 2, 6, false, IDB_ERR_XFER_MAP},
    {"write_mirrored_past_scan", Call::kWrite, 3, 3, 3, 6, false, IDB_ERR_XFER_MAP},
    {"write_transposed_past_scan", Call::kWrite, 4, 4, 2, 6, false, IDB_ERR_XFER_MAP},
    {"write_transposed_mirrored_past", Call::kWrite, 5, 0, 6, 6, false, IDB_ERR_XFER_MAP},
    {"write_clockwise_past_scan", Call::kWrite, 6, 5, 1, 6, false, IDB_ERR_XFER_MAP},
    {"write_diagonal_past_scan", Call::kWrite, 7, 2, 4, 6, false, IDB_ERR_XFER_MAP},
    {"write_null_buffer", Call::kWrite, 0, 0, 1, 6, true, IDB_ERR_NULL_ARGUMENT},
    {"address_row_at_height", Call::kAddress, 0, 5, 0, 0, false, IDB_ERR_XFER_MAP},
    {"address_bottom_up_row_at_height", Call::kAddress, 0, 5, 1, 0, false, IDB_ERR_XFER_MAP},
    {"address_last_row", Call::kAddress, 0, 0xFFFFFFFFu, 0, 0, false, IDB_ERR_XFER_MAP},
};

class BoundsTest : public ::testing::TestWithParam<BoundsCase> {};

// Buffers are exactly as large as the request, so AddressSanitizer sees any
// access beyond what was asked; the image stays untouched.
TEST_P(BoundsTest, IsRefusedWithoutTouchingMemory) {
  const BoundsCase& c = GetParam();
  XferImageData image;
  ASSERT_EQ(image.Allocate(6, 5, 8, 1, c.orientation, 300, 0, 1, nullptr), 0u);
  std::vector<unsigned char> before = StoredRowsOf(image);
  // A count such as 0xFFFFFFFF cannot be backed by real memory, so those cases get 64 bytes; the
  // call must be refused before it uses the buffer.
  std::size_t size = c.count > 64 ? 64 : static_cast<std::size_t>(c.count) * c.bytes;
  // Address cases have a size of 0 and get one byte, which gives them a valid non-null pointer to
  // start from.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size == 0 ? 1 : size]());
  unsigned char* data = c.null_buffer ? nullptr : buffer.get();
  KULONG result = 0;
  switch (c.call) {
    case Call::kRead:
      result = image.ReadLines(data, c.first, c.count, c.bytes);
      break;
    case Call::kWrite:
      // Fills the real buffer even when null is passed to the call. The value differs from the
      // zeros of a new image, so a stray write shows in the comparison at the end.
      std::memset(buffer.get(), 0x5A, size);
      result = image.WriteLines(data, c.first, c.count, c.bytes);
      break;
    case Call::kAddress: {
      // Not null beforehand, so the check after the call proves that a refused request clears the
      // caller's pointer.
      unsigned char* address = buffer.get();
      result = image.GetLineAddress(c.first, c.count != 0, &address);
      EXPECT_EQ(address, nullptr);
      break;
    }
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(StoredRowsOf(image), before);
}

INSTANTIATE_TEST_SUITE_P(Refused, BoundsTest, ::testing::ValuesIn(kBoundsCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(XferAbortTest, EveryOrientationStopsAWriteWithBlocked) {
  for (std::uint32_t orientation = 0; orientation < 8; ++orientation) {
    // Each code needs its own object, because the abort flag is still set after the refused write,
    // as the last check shows.
    XferImageData image;
    ASSERT_EQ(image.Allocate(6, 5, 8, 3, orientation, 300, 0, 1, nullptr), 0u);
    std::vector<unsigned char> before = StoredRowsOf(image);
    image.SetAbortFlag();
    // 5 lines of 6 pixels at 3 bytes, so the request itself is valid and only the flag can cause
    // the refusal.
    std::vector<unsigned char> lines(5 * 18, 0x77);
    EXPECT_EQ(image.WriteLines(lines.data(), 0, 5, 18), IDB_ERR_BLOCKED) << orientation;
    EXPECT_EQ(image.IsAborted(), 1);
  }
}

// Each call here has arguments that fit the 6 x 5 image or the name buffer, so the blocked code
// can only come from the flag. It also stops a new Allocate on the object, so allocating again is
// no way to clear an abort.
TEST(XferAbortTest, AbortedObjectRefusesItsWork) {
  XferImageData image;
  ASSERT_EQ(image.Allocate(6, 5, 8, 1, 0, 300, 0, 1, nullptr), 0u);
  image.SetAbortFlag();
  unsigned char row[8] = {};
  wchar_t name[16] = {};
  EXPECT_EQ(image.ReadLines(row, 0, 1, 8), IDB_ERR_BLOCKED);
  EXPECT_EQ(image.SetSaveFileName(L"a.bmp"), IDB_ERR_BLOCKED);
  EXPECT_EQ(image.GetSaveFileName(name, 16), IDB_ERR_BLOCKED);
  EXPECT_EQ(image.Allocate(6, 5, 8, 1, 0, 300, 0, 1, nullptr), IDB_ERR_BLOCKED);
  XFER_IMAGE_PROPERTY property{};
  EXPECT_EQ(image.GetProperty(&property), 0u);  // not consulted
}

TEST(XferSaveNameTest, KeepsWholeNamesOnlyAndCopiesOutBounded) {
  XferImageData image;
  wchar_t out[300];
  // The filler marks what each call writes: a position still holding it was not touched.
  std::wmemset(out, L'#', 300);
  EXPECT_EQ(image.GetSaveFileName(out, 300), 0u);
  EXPECT_EQ(out[0], L'\0');  // empty at first

  // 259 characters and the terminator make 260, the longest name kept. One character more is
  // refused whole, not cut.
  std::wstring longest(259, L'n');
  ASSERT_EQ(image.SetSaveFileName(longest.c_str()), 0u);
  ASSERT_EQ(image.GetSaveFileName(out, 260), 0u);
  EXPECT_EQ(std::wstring(out), longest);

  std::wstring too_long(260, L'x');
  EXPECT_EQ(image.SetSaveFileName(too_long.c_str()), IDB_ERR_XFER_SAVE);
  EXPECT_EQ(image.SetSaveFileName(nullptr), IDB_ERR_NULL_ARGUMENT);
  ASSERT_EQ(image.GetSaveFileName(out, 300), 0u);
  EXPECT_EQ(std::wstring(out), longest);  // the refused names changed nothing

  ASSERT_EQ(image.SetSaveFileName(L"page.bmp"), 0u);
  std::wmemset(out, L'#', 300);
  EXPECT_EQ(image.GetSaveFileName(out, 9), 0u);  // exactly fits with its terminator
  EXPECT_EQ(std::wstring(out), L"page.bmp");
  std::wmemset(out, L'#', 300);
  EXPECT_EQ(image.GetSaveFileName(out, 8), IDB_ERR_XFER_SAVE);
  EXPECT_EQ(out[0], L'\0');  // no shortened name handed out
  EXPECT_EQ(out[1], L'#');   // and nothing written beyond
  std::wmemset(out, L'#', 300);
  // With a size of 0 there is no room even for a terminator, so the call is refused as a bad
  // argument and the buffer keeps its filler, unlike the size of 8 above, where an empty string is
  // written.
  EXPECT_EQ(image.GetSaveFileName(out, 0), IDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(out[0], L'#');
  EXPECT_EQ(image.GetSaveFileName(nullptr, 10), IDB_ERR_NULL_ARGUMENT);
}

}  // namespace
}  // namespace korval::testing
