// SPDX-License-Identifier: MIT
// CoreImageData::Save and Load: the exact bytes of the file, round trips
// of every depth, and what each failure leaves behind.
#include <korval/core_image_data.h>
#include <korval/result_codes.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buffers/tiff_writer.h"
#include "case_name.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"
#include "test_images.h"
#include "tiff_test_files.h"

namespace {

using korval::platform::ScopedEnv;
using korval::testing::FillImage;
using korval::testing::ImageBytes;
using korval::testing::MakeProperty;
using korval::testing::ReadFileBytes;
using korval::testing::TempDir;
using korval::testing::TiffEntry;
using korval::testing::TiffWithEntries;
using korval::testing::Wide;
using korval::testing::WriteFileBytes;

// Built from iterators rather than from a C string, so zero bytes among the pixels do not cut the
// text short.
std::string ToString(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Compares the whole file, so a change in entry order, field type or offset fails here even if
// Load could still read the result.
TEST(CoreImageFileTest, GreyImageIsWrittenByteForByte) {
  TempDir dir;
  CoreImageData image;
  std::vector<unsigned char> pixels = FillImage(&image, MakeProperty(100, 50, 1, 8, 300, 300));
  ASSERT_EQ(pixels.size(), 5000u);
  std::string path = dir.File("grey.tif");
  ASSERT_EQ(image.Save(Wide(path).c_str()), 0u);

  // Each entry lists tag, type, count and value. Header (8), entry count (2), 13 entries of 12
  // bytes (156) and the next-directory offset (4) end at 170. The two resolutions take 8 bytes
  // each, at 170 and 178, which puts the pixels at 186, the value of tag 273.
  std::string expected = TiffWithEntries({
      {256, 3, 1, 100}, {257, 3, 1, 50},  {258, 3, 1, 8},   {259, 3, 1, 1},   {262, 3, 1, 1},
      {273, 4, 1, 186}, {277, 3, 1, 1},   {278, 3, 1, 50},  {279, 4, 1, 5000}, {282, 5, 1, 170},
      {283, 5, 1, 178}, {284, 3, 1, 1},   {296, 3, 1, 2},
  });
  ASSERT_EQ(expected.size(), 170u);
  // A resolution is a fraction of two 32-bit numbers, here 300 over 1.
  expected += korval::testing::Le32Pair(300, 1) + korval::testing::Le32Pair(300, 1) + ToString(pixels);
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"grey.tif"});  // no temporary left
}

// Three 16-bit depths do not fit the four value bytes of an entry, so entry 258 holds an offset
// instead and everything behind the directory moves.
TEST(CoreImageFileTest, ColourImageStoresThreeDepthsBeforeTheResolutions) {
  TempDir dir;
  CoreImageData image;
  std::vector<unsigned char> pixels = FillImage(&image, MakeProperty(7, 5, 3, 16, 600, 200));
  ASSERT_EQ(pixels.size(), 210u);
  std::string path = dir.File("rgb.tif");
  ASSERT_EQ(image.Save(Wide(path).c_str()), 0u);

  // The depths take 6 bytes at 170, so the resolutions start at 176 and 184 and the pixels at 192.
  // The strip is 7 x 5 x 3 x 2 = 210 bytes. The two resolutions differ so that swapping them would
  // show.
  std::string expected = TiffWithEntries({
      {256, 3, 1, 7},   {257, 3, 1, 5},  {258, 3, 3, 170}, {259, 3, 1, 1},   {262, 3, 1, 2},
      {273, 4, 1, 192}, {277, 3, 1, 3},  {278, 3, 1, 5},   {279, 4, 1, 210}, {282, 5, 1, 176},
      {283, 5, 1, 184}, {284, 3, 1, 1},  {296, 3, 1, 2},
  });
  std::string depths;
  for (int i = 0; i < 3; ++i) korval::testing::PutLe16(&depths, 16);
  expected += depths + korval::testing::Le32Pair(600, 1) + korval::testing::Le32Pair(200, 1) + ToString(pixels);
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// Type 3 is a 16-bit and type 4 a 32-bit value. 65535 is the largest dimension that still fits
// type 3, and the type is chosen for width and height separately.
TEST(CoreImageFileTest, DimensionsAbove65535AreWrittenAsLongEntries) {
  TempDir dir;
  struct Case {
    std::uint32_t width, height;
    std::uint16_t width_type, height_type;
  };
  for (Case c : {Case{70000, 1, 4, 3}, Case{1, 70000, 3, 4}, Case{65535, 1, 3, 3}}) {
    CoreImageData image;
    ASSERT_FALSE(FillImage(&image, MakeProperty(c.width, c.height, 1, 8)).empty());
    std::string path = dir.File("wide.tif");
    ASSERT_EQ(image.Save(Wide(path).c_str()), 0u);
    std::string file = ReadFileBytes(path);
    ASSERT_GE(file.size(), 170u);
    // Entries start at byte 10 and take 12 bytes; the type follows the two-byte tag, low byte
    // first. For index 7 it is at 10 + 84 + 2 = 96.
    auto entry_type = [&](int index) {
      return static_cast<std::uint16_t>(static_cast<unsigned char>(file[10 + 12 * index + 2]) |
                                        (static_cast<unsigned char>(file[10 + 12 * index + 3]) << 8));
    };
    EXPECT_EQ(entry_type(0), c.width_type) << c.width;    // ImageWidth
    EXPECT_EQ(entry_type(1), c.height_type) << c.width;   // ImageLength
    // The image is one strip, so the rows per strip equal the height and need the same type.
    EXPECT_EQ(entry_type(7), c.height_type) << c.width;   // RowsPerStrip
    CoreImageData loaded;
    ASSERT_EQ(loaded.Load(Wide(path).c_str()), 0u);
    CORE_IMAGE_PROPERTY property;
    loaded.GetCoreImageProperty(&property);
    EXPECT_EQ(property.Width, c.width);
    EXPECT_EQ(property.Height, c.height);
  }
}

// Builds just the header, so the test needs no 300 MB buffer. The size in bits, 2,400,000,000, is
// above the signed 32-bit limit of 2,147,483,647, although the size in bytes is below it.
TEST(CoreImageFileTest, StripByteCountsOfAVeryLargeImageIsItsWholeSize) {
  // 48 bits per pixel at 10000 x 5000 is 300,000,000 bytes; as a signed
  // 32-bit product of bits, height and width it would overflow.
  korval::buffers::CoreTiffHeader header;
  ASSERT_TRUE(korval::buffers::BuildCoreTiffHeader(MakeProperty(10000, 5000, 3, 16), 300000000u, &header));
  ASSERT_EQ(header.size, 192u);
  // Entry index 8 starts at byte 106; its tag is in bytes 0 and 1 and its value in bytes 8 to 11.
  const std::uint8_t* entry = &header.bytes[10 + 12 * 8];  // the ninth entry
  EXPECT_EQ(entry[0] | (entry[1] << 8), 279);
  // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by
  // 24 would not fit a signed int.
  std::uint32_t count = entry[8] | (entry[9] << 8) | (entry[10] << 16) | (std::uint32_t{entry[11]} << 24);
  EXPECT_EQ(count, 300000000u);
}

struct RoundTripCase {
  const char* name;
  std::uint32_t width, height;
  std::uint16_t samples, bits;
};

class CoreImageRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CoreImageRoundTripTest, LoadGivesBackTheSavedImage) {
  const RoundTripCase& c = GetParam();
  TempDir dir;
  CoreImageData image;
  CORE_IMAGE_PROPERTY saved = MakeProperty(c.width, c.height, c.samples, c.bits, 1200, 75);
  // Non-zero on purpose: the file does not carry the reserved fields, so Load must give 0 for both
  // and not leave them unset.
  saved.Reserved1 = 5;
  saved.Reserved2 = 6;
  std::vector<unsigned char> pixels = FillImage(&image, saved, 3);
  ASSERT_FALSE(pixels.empty());
  std::string path = dir.File("round.tif");
  ASSERT_EQ(image.Save(Wide(path).c_str()), 0u);

  CoreImageData loaded;
  // A previous, different image in the target object is replaced.
  ASSERT_FALSE(FillImage(&loaded, MakeProperty(3, 3, 1, 8)).empty());
  ASSERT_EQ(loaded.Load(Wide(path).c_str()), 0u);
  CORE_IMAGE_PROPERTY property;
  loaded.GetCoreImageProperty(&property);
  EXPECT_EQ(property.Width, c.width);
  EXPECT_EQ(property.Height, c.height);
  EXPECT_EQ(property.SamplesPerPixel, c.samples);
  EXPECT_EQ(property.BitsPerSample, c.bits);
  // The resolutions were saved as different values, so a mix-up of X and Y cannot pass.
  EXPECT_EQ(property.ResolutionX, 1200u);
  EXPECT_EQ(property.ResolutionY, 75u);
  EXPECT_EQ(property.Reserved1, 0u);
  EXPECT_EQ(property.Reserved2, 0u);
  EXPECT_EQ(loaded.CheckBuffer(), 0);
  EXPECT_EQ(ImageBytes(&loaded), pixels);
}

// The sides are unequal, so swapped dimensions show, and 31 is odd, so padding 8-bit rows to an
// even length would shift the pixels.
INSTANTIATE_TEST_SUITE_P(Depths, CoreImageRoundTripTest,
                         ::testing::Values(RoundTripCase{"Grey8", 31, 17, 1, 8}, RoundTripCase{"Grey16", 31, 17, 1, 16},
                                           RoundTripCase{"Rgb8", 31, 17, 3, 8}, RoundTripCase{"Rgb16", 31, 17, 3, 16},
                                           RoundTripCase{"OnePixel", 1, 1, 1, 8}),
                         korval::testing::CaseName());

// A file layer whose new files accept only `limit` bytes.
class ShortWriteEnv : public korval::platform::EnvWrapper {
 public:
  // The limit holds for each new file separately, as each gets its own count of bytes left.
  explicit ShortWriteEnv(std::size_t limit) : EnvWrapper(korval::platform::Env::Default()), limit_(limit) {}
  korval::platform::FileStatus CreateNewWritable(const std::string& path, std::uint32_t mode,
                                                 std::unique_ptr<korval::platform::WritableFile>* file) override {
    // Creates the real file through the base class and wraps it only on success; a failure status
    // is passed on unchanged.
    korval::platform::FileStatus status = EnvWrapper::CreateNewWritable(path, mode, file);
    if (status == korval::platform::FileStatus::kOk) *file = std::make_unique<Limited>(std::move(*file), limit_);
    return status;
  }

 private:
  class Limited : public korval::platform::WritableFile {
   public:
    Limited(std::unique_ptr<WritableFile> file, std::size_t limit) : file_(std::move(file)), left_(limit) {}
    bool Write(const void* source, std::size_t count) override {
      // A write that does not fit is refused whole, with nothing passed on and the allowance
      // unchanged, so a shorter write could still succeed afterwards.
      if (count > left_) return false;
      left_ -= count;
      return file_->Write(source, count);
    }
    // Seeking back restores no allowance: bytes written over earlier ones count again.
    bool Seek(std::uint64_t offset) override { return file_->Seek(offset); }
    bool Close() override { return file_->Close(); }

   private:
    std::unique_ptr<WritableFile> file_;
    std::size_t left_;
  };
  std::size_t limit_;
};

// Save must not touch the existing file until the new one is complete, and it must remove its
// temporary when it fails.
TEST(CoreImageFileTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  std::string path = dir.File("keep.tif");
  ASSERT_TRUE(WriteFileBytes(path, "the previous file"));
  CoreImageData image;
  ASSERT_FALSE(FillImage(&image, MakeProperty(40, 40, 1, 8)).empty());
  // The complete file has 186 + 1600 = 1786 bytes. The limits allow nothing, exactly the part
  // before the pixels, and less than the pixels need, so the failure falls in different places.
  for (std::size_t limit : {std::size_t{0}, std::size_t{186}, std::size_t{1000}}) {
    // Lives for one pass of the loop, so the successful save further down runs on the normal file
    // layer again.
    ShortWriteEnv env(limit);
    ScopedEnv scoped(&env);
    EXPECT_EQ(image.Save(Wide(path).c_str()), IDB_ERR_CORE_SAVE) << limit;
  }
  EXPECT_EQ(ReadFileBytes(path), "the previous file");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.tif"});
  // And a successful save replaces it.
  ASSERT_EQ(image.Save(Wide(path).c_str()), 0u);
  EXPECT_EQ(ReadFileBytes(path).size(), 186u + 1600u);
}

// Writing through the link would destroy the file it points to. Save has to put a new regular file
// in the link's place, with permissions that follow the process's umask.
TEST(CoreImageFileTest, SaveReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  std::string victim = dir.File("victim");
  ASSERT_TRUE(WriteFileBytes(victim, "not an image"));
  std::string link = dir.File("link.tif");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  CoreImageData image;
  ASSERT_FALSE(FillImage(&image, MakeProperty(4, 4, 1, 8)).empty());
  // The umask belongs to the whole process. Save's result is kept and checked after the mask is
  // restored, so a failed assertion cannot leave the changed mask to later tests.
  mode_t old_mask = ::umask(027);
  KULONG result = image.Save(Wide(link).c_str());
  ::umask(old_mask);
  ASSERT_EQ(result, 0u);
  struct stat info;
  // lstat looks at the name itself; stat would follow a remaining link and report the regular file
  // behind it.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // 0666 less the umask
  EXPECT_EQ(ReadFileBytes(victim), "not an image");
  EXPECT_EQ(ReadFileBytes(link).size(), 186u + 16u);
}

// `prepare` brings a fresh image into the state that Save has to refuse with `result`.
struct SaveRefusalCase {
  const char* name;
  std::function<void(CoreImageData&)> prepare;
  KULONG result;
};

class CoreImageSaveRefusalTest : public ::testing::TestWithParam<SaveRefusalCase> {};

TEST_P(CoreImageSaveRefusalTest, RefusesWithoutCreatingAFile) {
  TempDir dir;
  CoreImageData image;
  // A fatal assertion inside `prepare` ends that function but not this test, so the checks below
  // still run and may report further failures.
  GetParam().prepare(image);
  EXPECT_EQ(image.Save(Wide(dir.File("out.tif")).c_str()), GetParam().result);
  // An empty folder shows that no temporary was left either, not just that out.tif is missing.
  EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CoreImageSaveRefusalTest,
    ::testing::Values(
        SaveRefusalCase{"NoBuffer", [](CoreImageData&) {}, IDB_ERR_CORE_SAVE},
        SaveRefusalCase{"OneByteShort",
                        [](CoreImageData& image) {
                          // Fills the image completely first, so the 100-byte buffer exists and
                          // the missing byte is the sole reason for the refusal.
                          ASSERT_FALSE(FillImage(&image, MakeProperty(10, 10, 1, 8)).empty());
                          std::vector<unsigned char> bytes(99);
                          // Needed because a write from the start does not lower the write point:
                          // without the reset it would stay at 100 and the image would still count
                          // as complete.
                          image.ResetWritePoint();
                          ASSERT_EQ(image.WriteBuffer(bytes.data(), 0, 99), 0u);
                        },
                        IDB_ERR_CORE_SAVE},
        SaveRefusalCase{"Terminated",
                        [](CoreImageData& image) {
                          ASSERT_FALSE(FillImage(&image, MakeProperty(10, 10, 1, 8)).empty());
                          image.SetTerminate(1);
                        },
                        IDB_ERR_BLOCKED},
        // Colour depths other than 24 and 48 bits per pixel have no
        // consistent layout.
        SaveRefusalCase{"Colour36Bits",
                        [](CoreImageData& image) { ASSERT_FALSE(FillImage(&image, MakeProperty(4, 4, 3, 12)).empty()); },
                        IDB_ERR_CORE_SAVE},
        SaveRefusalCase{"OneSampleOf24Bits",
                        [](CoreImageData& image) { ASSERT_FALSE(FillImage(&image, MakeProperty(4, 4, 1, 24)).empty()); },
                        IDB_ERR_CORE_SAVE},
        SaveRefusalCase{"FourSamplesOf8Bits",
                        [](CoreImageData& image) { ASSERT_FALSE(FillImage(&image, MakeProperty(4, 4, 4, 8)).empty()); },
                        IDB_ERR_CORE_SAVE}),
    korval::testing::CaseName());

// Each of these failures gives the same code. Save does not create the missing folder either,
// since the directory must still be empty at the end.
TEST(CoreImageFileTest, SaveRefusesNamesThatCannotBeCreated) {
  TempDir dir;
  CoreImageData image;
  ASSERT_FALSE(FillImage(&image, MakeProperty(4, 4, 1, 8)).empty());
  EXPECT_EQ(image.Save(nullptr), IDB_ERR_CORE_SAVE);
  EXPECT_EQ(image.Save(L""), IDB_ERR_CORE_SAVE);
  EXPECT_EQ(image.Save(Wide(dir.File("missing/out.tif")).c_str()), IDB_ERR_CORE_SAVE);
  EXPECT_EQ(image.Save(Wide(dir.path()).c_str()), IDB_ERR_CORE_SAVE);  // a folder
  // 0xD800 is half of a surrogate pair and has no UTF-8 form, so the name cannot be turned into a
  // path.
  std::wstring surrogate = Wide(dir.File("bad")) + L'\xD800';
  EXPECT_EQ(image.Save(surrogate.c_str()), IDB_ERR_CORE_SAVE);
  EXPECT_TRUE(dir.Entries().empty());
}

// An unusable name is detected before the object is touched, so the previous image survives. A
// file that opens but turns out too short does replace the property, as the truncation test shows.
TEST(CoreImageFileTest, LoadOfAMissingFileChangesNothing) {
  TempDir dir;
  CoreImageData image;
  std::vector<unsigned char> pixels = FillImage(&image, MakeProperty(4, 4, 1, 8));
  EXPECT_EQ(image.Load(Wide(dir.File("none.tif")).c_str()), IDB_ERR_CORE_FILE_MISSING);
  EXPECT_EQ(image.Load(nullptr), IDB_ERR_CORE_FILE_MISSING);
  EXPECT_EQ(image.Load(L""), IDB_ERR_CORE_FILE_MISSING);
  EXPECT_EQ(ImageBytes(&image), pixels);
}

// Unlike SetCoreImageProperty, which stores a geometry even while it is refused, Load must leave
// the property untouched here: the width stays 0.
TEST(CoreImageFileTest, LoadWhileTerminatedChangesNothing) {
  TempDir dir;
  std::string path = dir.File("image.tif");
  CoreImageData source;
  ASSERT_FALSE(FillImage(&source, MakeProperty(8, 8, 1, 8)).empty());
  ASSERT_EQ(source.Save(Wide(path).c_str()), 0u);
  CoreImageData image;
  image.SetTerminate(1);
  EXPECT_EQ(image.Load(Wide(path).c_str()), IDB_ERR_BLOCKED);
  image.SetTerminate(0);
  EXPECT_EQ(image.CheckBuffer(), -1);
  CORE_IMAGE_PROPERTY property;
  image.GetCoreImageProperty(&property);
  EXPECT_EQ(property.Width, 0u);
}

TEST(CoreImageFileTest, TruncatedDataLeavesTheNewPropertyAndNoBuffer) {
  TempDir dir;
  std::string path = dir.File("short.tif");
  CoreImageData source;
  ASSERT_FALSE(FillImage(&source, MakeProperty(20, 10, 1, 8)).empty());
  ASSERT_EQ(source.Save(Wide(path).c_str()), 0u);
  std::string file = ReadFileBytes(path);
  // The full file has 186 + 200 = 386 bytes; dropping the last one leaves an intact directory that
  // promises one byte more than there is.
  ASSERT_TRUE(WriteFileBytes(path, file.substr(0, file.size() - 1)));

  CoreImageData image;
  ASSERT_FALSE(FillImage(&image, MakeProperty(3, 3, 1, 8)).empty());
  // Installed after both images are filled, so the count covers what Load allocates and nothing
  // earlier. No failure is set up; the object serves as a counter.
  korval::testing::FailingAllocEnv alloc;
  ScopedEnv scoped(&alloc);
  EXPECT_EQ(image.Load(Wide(path).c_str()), IDB_ERR_CORE_LOAD);
  EXPECT_EQ(alloc.count(), 0u);  // nothing allocated for data the file lacks
  // The old 3 x 3 buffer must be gone too, or its bytes would stand beside a property of 20 x 10.
  EXPECT_EQ(image.CheckBuffer(), -1);
  CORE_IMAGE_PROPERTY property;
  image.GetCoreImageProperty(&property);
  EXPECT_EQ(property.Width, 20u);
  EXPECT_EQ(property.Height, 10u);
}

// The property is stored before the buffer is requested, so after the failure it describes the
// file (3 samples) while there is no buffer. Callers must go by the result or CheckBuffer, not by
// the property.
TEST(CoreImageFileTest, AllocationFailureDuringLoadIsReported) {
  TempDir dir;
  std::string path = dir.File("image.tif");
  CoreImageData source;
  ASSERT_FALSE(FillImage(&source, MakeProperty(20, 10, 3, 8)).empty());
  ASSERT_EQ(source.Save(Wide(path).c_str()), 0u);
  korval::testing::FailingAllocEnv alloc;
  ScopedEnv scoped(&alloc);
  // The source image was filled and saved before this environment was installed, so the first
  // allocation it sees is the one made by Load.
  alloc.FailNth(1);
  CoreImageData image;
  EXPECT_EQ(image.Load(Wide(path).c_str()), IDB_ERR_CORE_ALLOC);
  EXPECT_EQ(image.CheckBuffer(), -1);
  CORE_IMAGE_PROPERTY property;
  image.GetCoreImageProperty(&property);
  EXPECT_EQ(property.SamplesPerPixel, 3u);
}

}  // namespace
