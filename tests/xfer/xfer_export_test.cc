// SPDX-License-Identifier: MIT
// The ways a complete image leaves whole: the DIB hand-out (with the host
// API for its handle) and the BMP file, its layout to the byte, and how a
// failed save leaves the old file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <korval/global_memory.h>
#include <korval/result_codes.h>

#include "imagedb/xfer_image_data.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"
#include "xfer/picture_model.h"
#include "xfer/xfer_test_support.h"

namespace korval::testing {
namespace {

// Tests how a finished image is handed over, as a BMP file or as a memory block, and what each
// refusal leaves behind. Most tests build a model picture, fill an image through MakeComplete,
// export it and compare the result with the model or with the other export. Saving leaves the
// image usable, but a successful DetachDIB takes its storage away, so tests that need both save
// first. Failure tests also look at the output pointer, the recorded file name and the folder's
// entries, because a correct error code alone would not show that nothing was changed.
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  // Little-endian: the bytes 66 75 00 00 (hex) give 0x7566 = 30054. The top byte is widened to
  // unsigned first, because shifting a promoted int by 24 could reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A complete image of `model`'s picture.
void MakeComplete(XferImageData& image, const PictureModel& model, std::uint32_t orientation, bool swap,
                  std::uint32_t kind, const std::wstring& folder = L"") {
  ASSERT_EQ(AllocateAndWrite(image, model, orientation, swap, kind, folder, 4), 0u);
  // Without this flag both exports answer IDB_ERR_NO_IMAGE, even when all lines have been written.
  image.SetCompleteFlag(1);
}

// The offset is 14 bytes of file header, 40 of info header and the palette; the file size adds the
// rows, each padded to a multiple of 4 bytes.
struct SizeCase {
  const char* name;
  PixelFormat format;
  std::uint32_t pixels, lines;
  std::uint32_t file_size, offset;
};

// The RGB row is 3000 bytes and needs no padding: 54 + 10 * 3000 = 30054. The grey row grows from
// 101 to 104: 1078 + 1040 = 2118, with 256 palette entries of 4 bytes. The bilevel row takes 126
// bytes, padded to 128: 62 + 1280 = 1342.
const SizeCase kSizeCases[] = {
    {"rgb_1000x10", kRgb24, 1000, 10, 30054, 54},
    {"grey_101x10", kGrey8, 101, 10, 2118, 1078},
    {"bilevel_1001x10", kBilevel, 1001, 10, 1342, 62},
};

class BmpSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BmpSizeTest, FileHasTheExactLayout) {
  const SizeCase& c = GetParam();
  TempDir dir;
  PictureModel model(c.format, c.pixels, c.lines);
  XferImageData image;
  MakeComplete(image, model, 0, true, 1);
  std::string path = dir.File("page.bmp");
  ASSERT_EQ(image.SaveToFile(Wide(path).c_str()), 0u);
  std::string file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), c.file_size);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(Read32(file, 2), c.file_size);
  EXPECT_EQ(Read32(file, 6), 0u);  // both reserved words
  EXPECT_EQ(Read32(file, 10), c.offset);
  unsigned char* header = nullptr;
  ASSERT_EQ(image.GetHeaderAddress(&header), 0u);
  // The file header is not part of the stored image, so file byte 14 lines up with the first byte
  // at the header address.
  EXPECT_EQ(0, std::memcmp(file.data() + 14, header, c.offset - 14));  // header and palette as stored
  std::vector<unsigned char> rows = model.StoredRows(0, true);
  EXPECT_EQ(0, std::memcmp(file.data() + c.offset, rows.data(), rows.size()));
  if (c.format.bits_per_sample == 1) {
    // Two palette entries of four bytes, black then white, each with a zero reserved byte. The
    // length is passed to the string below because the data starts with a zero.
    const char black_white[8] = {0, 0, 0, 0, '\xff', '\xff', '\xff', 0};
    EXPECT_EQ(file.substr(54, 8), std::string(black_white, 8));
  }
  wchar_t name[300];
  ASSERT_EQ(image.GetSaveFileName(name, 300), 0u);
  EXPECT_EQ(std::wstring(name), Wide(path));
}

INSTANTIATE_TEST_SUITE_P(Examples, BmpSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The handed-out block is the saved file without its 14-byte file header;
// the host API reports its size and releases it.
TEST(DibHandOutTest, HoldsTheSavedFileBehindItsFileHeader) {
  for (PixelFormat format : {kBilevel, kGrey8, kRgb24}) {
    TempDir dir;
    PictureModel model(format, 13, 7);
    XferImageData image;
    // Code 5 is a transposed one, so the 13 by 7 picture is stored 7 pixels wide and 13 rows high.
    MakeComplete(image, model, 5, true, 1);
    std::string path = dir.File("page.bmp");
    // The save has to precede DetachDIB, after which the image has no storage left to save from.
    ASSERT_EQ(image.SaveToFile(Wide(path).c_str()), 0u);
    std::string file = ReadFileBytes(path);
    void* handle = nullptr;
    ASSERT_EQ(image.DetachDIB(&handle), 0u);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(korval_global_size(handle), file.size() - 14) << format.name;
    void* bytes = korval_global_lock(handle);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(0, std::memcmp(bytes, file.data() + 14, file.size() - 14)) << format.name;
    EXPECT_EQ(korval_global_lock(handle), bytes);  // the bytes never move
    // Two locks were taken above, and each unlock returns how many remain: 1, then 0.
    EXPECT_EQ(korval_global_unlock(handle), 1);      // one lock left
    EXPECT_EQ(korval_global_unlock(handle), 0);
    korval_global_free(handle);
  }
}

TEST(DibHandOutTest, HostApiAcceptsANullHandle) {
  EXPECT_EQ(korval_global_lock(nullptr), nullptr);
  EXPECT_EQ(korval_global_unlock(nullptr), 0);
  EXPECT_EQ(korval_global_size(nullptr), 0u);
  korval_global_free(nullptr);
}

// Rows written in red, green, blue order are turned round in their own
// place before the hand-out, whatever the orientation.
TEST(DibHandOutTest, RedGreenBlueRowsAreReversedInPlace) {
  for (std::uint32_t orientation : {0u, 6u}) {
    for (PixelFormat format : {kRgb24, kRgb48}) {
      PictureModel model(format, 13, 7);
      XferImageData image;
      MakeComplete(image, model, orientation, false, 1);
      void* handle = nullptr;
      ASSERT_EQ(image.DetachDIB(&handle), 0u);
      // The model is asked for the swapped order although the image was written unswapped; the
      // reversal in DetachDIB accounts for the difference.
      std::vector<unsigned char> expected = model.StoredRows(orientation, true);
      const unsigned char* dib = static_cast<unsigned char*>(korval_global_lock(handle));
      // Colour images have no palette, so the rows begin right after the 40-byte info header.
      EXPECT_EQ(0, std::memcmp(dib + 40, expected.data(), expected.size())) << format.name << orientation;
      korval_global_unlock(handle);
      korval_global_free(handle);
      // The properties can still be read after the storage is gone, and SwapSamples now reports
      // the reversed order.
      XFER_IMAGE_PROPERTY property{};
      ASSERT_EQ(image.GetProperty(&property), 0u);
      EXPECT_EQ(property.SwapSamples, 1);
      EXPECT_EQ(property.BottomUp, 1);
      EXPECT_EQ(property.Orientation, orientation);
      EXPECT_EQ(property.Transposed, orientation >= 4 ? 1 : 0);
    }
  }
}

TEST(DibHandOutTest, RefusalsAndWhatIsLeftAfterwards) {
  TempDir dir;
  PictureModel model(kGrey8, 13, 7);
  // Any non-null value will do: finding nullptr after a refused call proves that the call cleared
  // the handle.
  void* handle = &dir;

  XferImageData incomplete;
  // All 7 lines arrive in one batch, so only the missing complete flag makes this image
  // incomplete.
  ASSERT_EQ(AllocateAndWrite(incomplete, model, 0, true, 1, L"", 7), 0u);
  EXPECT_EQ(incomplete.DetachDIB(&handle), IDB_ERR_NO_IMAGE);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(incomplete.SaveToFile(Wide(dir.File("x.bmp")).c_str()), IDB_ERR_NO_IMAGE);
  EXPECT_EQ(incomplete.DetachDIB(nullptr), IDB_ERR_NULL_ARGUMENT);

  XferImageData segments;
  MakeComplete(segments, model, 0, true, 2, Wide(dir.path()));
  handle = &dir;
  // Segment storage cannot be handed out as one memory block, yet the same image can be saved.
  EXPECT_EQ(segments.DetachDIB(&handle), IDB_ERR_NO_IMAGE);
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(segments.SaveToFile(Wide(dir.File("segments.bmp")).c_str()), 0u);

  XferImageData memory;
  MakeComplete(memory, model, 0, true, 1);
  ASSERT_EQ(memory.DetachDIB(&handle), 0u);
  korval_global_free(handle);
  handle = &dir;
  EXPECT_EQ(memory.DetachDIB(&handle), IDB_ERR_NO_IMAGE);  // a second hand-out
  EXPECT_EQ(handle, nullptr);
  // The complete flag is still set here, so the errors come from the missing storage:
  // IDB_ERR_XFER_SAVE for a save and IDB_ERR_XFER_MAP for a read, not IDB_ERR_NO_IMAGE.
  EXPECT_EQ(memory.SaveToFile(Wide(dir.File("after.bmp")).c_str()), IDB_ERR_XFER_SAVE);
  unsigned char row[16];
  EXPECT_EQ(memory.ReadLines(row, 0, 1, 13), IDB_ERR_XFER_MAP);
  memory.CloseStorage();  // nothing left to free

  XferImageData aborted;
  MakeComplete(aborted, model, 0, true, 1);
  // The abort comes after completion and still wins: both exports are blocked.
  aborted.SetAbortFlag();
  EXPECT_EQ(aborted.DetachDIB(&handle), IDB_ERR_BLOCKED);
  EXPECT_EQ(aborted.SaveToFile(Wide(dir.File("aborted.bmp")).c_str()), IDB_ERR_BLOCKED);

  // Only the one successful save may show up; the refused ones leave no partial file, and the
  // still open segment image adds no entry.
  std::vector<std::string> expected = {"segments.bmp"};
  EXPECT_EQ(dir.Entries(), expected);
}

TEST(DibHandOutTest, NoReversalBufferChangesNothing) {
  PictureModel model(kRgb24, 1001, 3);  // stride 3004, an allocation no other step makes
  XferImageData image;
  // The image is filled before the failing Env is installed, so the refusal can only hit the
  // hand-out.
  MakeComplete(image, model, 0, false, 1);
  FailingAllocEnv env;
  platform::ScopedEnv scoped(&env);
  env.FailAtLeast(3004);
  void* handle = &env;
  EXPECT_EQ(image.DetachDIB(&handle), IDB_ERR_DIB_LINE_ALLOC);
  EXPECT_EQ(handle, nullptr);
  // The rows must still be in red, green, blue order, matching the unchanged SwapSamples below; a
  // half-done reversal would break that agreement.
  EXPECT_EQ(StoredRowsOf(image), model.StoredRows(0, false));
  XFER_IMAGE_PROPERTY property{};
  image.GetProperty(&property);
  EXPECT_EQ(property.SwapSamples, 0);
}

TEST(BmpSaveTest, ReplacesAReadOnlyFile) {
  TempDir dir;
  std::string path = dir.File("page.bmp");
  ASSERT_TRUE(WriteFileBytes(path, "old"));
  // Mode 0444 refuses an ordinary user who opens the file for writing, so a save that simply
  // overwrote it would fail here.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  PictureModel model(kGrey8, 13, 7);
  XferImageData image;
  MakeComplete(image, model, 2, true, 1);
  ASSERT_EQ(image.SaveToFile(Wide(path).c_str()), 0u);
  // File header, then 40 + 256 * 4 = 1064 bytes of info header and palette, then 7 rows padded
  // from 13 to 16 bytes: 1190 in total.
  EXPECT_EQ(ReadFileBytes(path).size(), 14u + 1064 + 16 * 7);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"page.bmp"});
}

// A save that fails keeps what was at the path and leaves no other file.
TEST(BmpSaveTest, FailureKeepsTheOldFile) {
  TempDir dir;
  std::string path = dir.File("page.bmp");
  ASSERT_TRUE(WriteFileBytes(path, "old"));
  PictureModel model(kRgb24, 1001, 3);  // stride 3004
  XferImageData image;
  MakeComplete(image, model, 0, true, 1);

  {
    FailingAllocEnv env;  // the row buffer is refused after the file was begun
    platform::ScopedEnv scoped(&env);
    env.FailAtLeast(3004);
    EXPECT_EQ(image.SaveToFile(Wide(path).c_str()), IDB_ERR_XFER_STORAGE);
  }
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"page.bmp"});
  wchar_t name[300];
  ASSERT_EQ(image.GetSaveFileName(name, 300), 0u);
  EXPECT_EQ(std::wstring(name), Wide(path));  // recorded as for a finished save

  EXPECT_EQ(image.SaveToFile(Wide(dir.File("missing/page.bmp")).c_str()), IDB_ERR_XFER_SAVE);
  EXPECT_EQ(image.SaveToFile(nullptr), IDB_ERR_XFER_SAVE);
  EXPECT_EQ(image.SaveToFile(L""), IDB_ERR_XFER_SAVE);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"page.bmp"});
}

TEST(BmpSaveTest, ALongPathIsSavedButNotKeptShortened) {
  TempDir dir;
  std::string folder = dir.path();
  // Each round adds 41 characters, so seven folders bring 287. They are made one at a time because
  // mkdir creates a single level.
  while (folder.size() < dir.path().size() + 280) {
    folder += "/" + std::string(40, 'd');
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  }
  std::string path = folder + "/page.bmp";
  PictureModel model(kGrey8, 13, 7);
  XferImageData image;
  MakeComplete(image, model, 0, true, 1);
  // With an earlier name on record, the empty result below shows that the long save cleared it
  // rather than leaving it in place.
  ASSERT_EQ(image.SetSaveFileName(L"before.bmp"), 0u);
  ASSERT_EQ(image.SaveToFile(Wide(path).c_str()), 0u);
  EXPECT_FALSE(ReadFileBytes(path).empty());
  wchar_t name[300];
  // The filler makes sure that the terminator found at name[0] was written by the call.
  std::wmemset(name, L'#', 300);
  ASSERT_EQ(image.GetSaveFileName(name, 300), 0u);
  EXPECT_EQ(name[0], L'\0');
}

// Over 4 GiB in segments: allowed to exist, refused as a BMP before any
// file is made. Needs about 4.2 GiB of free disk for the segment files.
TEST(BmpSaveTest, ImageTooLargeForABmpIsRefusedWithoutAFile) {
  TempDir dir;
  XferImageData image;
  // 65536 * 65536 is 2^32 bytes of rows, already one more than the BMP header's 32-bit size field
  // can hold, before any headers are added.
  KULONG result = image.Allocate(65536, 65536, 8, 1, 0, 300, 0, 2, Wide(dir.path()).c_str());
  if (result == IDB_ERR_XFER_STORAGE) GTEST_SKIP() << "not enough disk space for 4 GiB of segments";
  ASSERT_EQ(result, 0u);
  // No line is ever written; the flag alone gets the save past the completeness check, so the
  // refusal is about size.
  image.SetCompleteFlag(1);
  EXPECT_EQ(image.SaveToFile(Wide(dir.File("huge.bmp")).c_str()), IDB_ERR_XFER_SAVE);
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace korval::testing
