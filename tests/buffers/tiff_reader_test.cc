// SPDX-License-Identifier: MIT
// Load of TIFF files made byte by byte: what the reader accepts, and the
// damaged or unsupported files it refuses without reading or allocating
// beyond what it can hold.
#include <korval/core_image_data.h>
#include <korval/result_codes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"
#include "test_images.h"
#include "tiff_test_files.h"

namespace {

using korval::platform::ScopedEnv;
using korval::testing::FailingAllocEnv;
using korval::testing::ImageBytes;
using korval::testing::Le32Pair;
using korval::testing::Place;
using korval::testing::PutLe16;
using korval::testing::TempDir;
using korval::testing::TiffEntry;
using korval::testing::TiffWithEntries;
using korval::testing::Wide;
using korval::testing::WriteFileBytes;

using Entries = std::vector<TiffEntry>;

// Builds small TIFF files in memory, writes them to a temporary directory and loads them.
// GreyEntries gives a directory that loads; With, Without and WithFillers change it, and Assemble
// adds the resolution values and pixels at the fixed offsets below. Two tables of such builders
// feed one test for refused files and one for accepted files, and a last test damages a saved
// image at random. The offsets must stay clear of the directory: 33 entries starting at byte 8 end
// at 8 + 2 + 33 * 12 + 4 = 410, and some cases place extra values at 500 or 520.
constexpr std::uint32_t kXResolutionAt = 600;
constexpr std::uint32_t kYResolutionAt = 608;
constexpr std::uint32_t kDataAt = 700;
constexpr std::uint32_t kFarAway = 999999;  // beyond the end of every file here

// A 4 x 2 grey image of 8 bits at 300 x 150 dpi.
Entries GreyEntries() {
  // Each entry is tag, type, count and value, where type 3 is SHORT, 4 is LONG and 5 is RATIONAL.
  // A RATIONAL takes 8 bytes, so its value field holds an offset instead. Tags are in ascending
  // order, as TIFF requires. The byte count in tag 279 is 4 * 2 * 1 = 8.
  return {{256, 3, 1, 4},      {257, 3, 1, 2},   {258, 3, 1, 8},   {259, 3, 1, 1},
          {262, 3, 1, 1},      {273, 4, 1, kDataAt}, {277, 3, 1, 1}, {278, 3, 1, 2},
          {279, 4, 1, 8},      {282, 5, 1, kXResolutionAt}, {283, 5, 1, kYResolutionAt},
          {284, 3, 1, 1},      {296, 3, 1, 2}};
}

// Works on a copy, so calls can be nested. An entry with the same tag is replaced where it stands;
// a new one is added and the list sorted again, which puts tag 266, for example, between 262 and
// 273.
Entries With(Entries entries, TiffEntry entry) {
  auto same = std::find_if(entries.begin(), entries.end(), [&](const TiffEntry& e) { return e.tag == entry.tag; });
  if (same != entries.end()) {
    *same = entry;
  } else {
    entries.push_back(entry);
    std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  }
  return entries;
}

// Erasing keeps the remaining tags in order; a tag that is not there leaves the list as it was.
Entries Without(Entries entries, std::uint16_t tag) {
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const TiffEntry& e) { return e.tag == tag; }),
                entries.end());
  return entries;
}

// Entries of private tags, which the reader ignores.
Entries WithFillers(Entries entries, std::size_t total) {
  // Tags from 40000 up lie above those of GreyEntries, so appending keeps the order. Going from 13
  // entries to 33 adds tags 40000 to 40019.
  for (std::uint16_t tag = 40000; entries.size() < total; ++tag) entries.push_back({tag, 3, 1, 0});
  return entries;
}

// Nothing here is adjusted to match the entries: pixel_bytes is what the file really holds,
// whatever size the directory claims, so a case can make the two disagree. A non-zero `next` is
// the offset of a second directory. The denominator turns the horizontal resolution into 300 /
// x_resolution_denominator.
std::string Assemble(const Entries& entries, std::size_t pixel_bytes = 8, std::uint32_t next = 0,
                     std::uint32_t x_resolution_denominator = 1) {
  std::string file = TiffWithEntries(entries, next);
  Place(&file, kXResolutionAt, Le32Pair(300, x_resolution_denominator));
  Place(&file, kYResolutionAt, Le32Pair(150, 1));
  std::vector<unsigned char> pixels = korval::testing::Pattern(pixel_bytes, 5);
  Place(&file, kDataAt, std::string(pixels.begin(), pixels.end()));
  return file;
}

// Two bytes for each value, low byte first: {8, 8, 8} becomes 08 00 08 00 08 00. Those 6 bytes
// exceed the 4-byte value field, so such lists are placed elsewhere in the file and the entry
// holds their offset.
std::string Shorts(std::initializer_list<std::uint32_t> values) {
  std::string bytes;
  for (std::uint32_t value : values) PutLe16(&bytes, value);
  return bytes;
}

// The file is described by a function, so it is built when its test runs and not while the test
// table is being set up.
struct RefusedCase {
  const char* name;
  std::function<std::string()> build;
  // Refused for its data rather than its directory: the new property stays,
  // without a buffer.
  bool data_refused = false;
};

class TiffRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TiffRefusedTest, LoadRefusesTheFileAndKeepsTheImage) {
  TempDir dir;
  std::string path = dir.File("bad.tif");
  ASSERT_TRUE(WriteFileBytes(path, GetParam().build()));
  CoreImageData image;
  // Gives the image earlier content, so that the test can tell whether a refused load leaves it
  // alone.
  std::vector<unsigned char> pixels = korval::testing::FillImage(&image, korval::testing::MakeProperty(3, 3, 1, 8));
  // Set up after FillImage, so the buffer made there is not part of the count checked below.
  // `scoped` is declared after `alloc` and is therefore destroyed before it.
  FailingAllocEnv alloc;
  ScopedEnv scoped(&alloc);
  EXPECT_EQ(image.Load(Wide(path).c_str()), IDB_ERR_CORE_LOAD);
  EXPECT_EQ(alloc.count(), 0u);
  // A file refused for its directory leaves the earlier pixels untouched. When the directory is
  // accepted but the data is not there, as with 7 of 8 pixel bytes, the old buffer is already gone
  // and CheckBuffer reports -1.
  if (GetParam().data_refused) {
    EXPECT_EQ(image.CheckBuffer(), -1);
  } else {
    EXPECT_EQ(ImageBytes(&image), pixels);
  }
}

// The cases start from the grey file that loads as "Plain" in the accepted table, so a refusal
// comes from the change each one makes. Where a case adds samples it also supplies the larger
// amount of pixel data, so that missing data is not the reason. DirectoryCutShort keeps 60 bytes:
// the header, the entry count and four whole entries, with the cut inside the fifth.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffRefusedTest,
    ::testing::Values(
        RefusedCase{"BigEndian",
                    [] {
                      std::string file = Assemble(GreyEntries());
                      // "MM" marks big-endian order. The rest of the file stays little-endian,
                      // since the mark alone must be enough for a refusal.
                      file[0] = file[1] = 'M';
                      return file;
                    }},
        RefusedCase{"NotMagic42",
                    [] {
                      std::string file = Assemble(GreyEntries());
                      // Changes the low byte of the magic number from 42 to 43, the number that
                      // BigTIFF uses.
                      file[2] = 43;
                      return file;
                    }},
        RefusedCase{"SecondDirectory", [] { return Assemble(GreyEntries(), 8, 200); }},
        RefusedCase{"ThirtyThreeEntries", [] { return Assemble(WithFillers(GreyEntries(), 33)); }},
        RefusedCase{"NegativeEntryCount",
                    [] {
                      std::string file = Assemble(GreyEntries());
                      // The directory starts at byte 8 with its 16-bit entry count. 0xFFFF is
                      // 65535, or -1 when taken as a signed number, and must not pass a check for
                      // at most 32 entries in either reading.
                      file[8] = file[9] = '\xFF';
                      return file;
                    }},
        RefusedCase{"DirectoryBeyondTheEnd",
                    [] {
                      std::string file = Assemble(GreyEntries());
                      // Bytes 4 to 7 hold the offset of the first directory, low byte first; byte
                      // 7 is already zero. The file is only 708 bytes long.
                      file[4] = '\x40';
                      file[5] = '\x42';
                      file[6] = '\x0F';  // offset 0x0F4240 = 1000000
                      return file;
                    }},
        RefusedCase{"DirectoryCutShort", [] { return TiffWithEntries(GreyEntries()).substr(0, 60); }},
        RefusedCase{"Compressed", [] { return Assemble(With(GreyEntries(), {259, 3, 1, 5})); }},
        RefusedCase{"BitsReversedInEachByte", [] { return Assemble(With(GreyEntries(), {266, 3, 1, 2})); }},
        RefusedCase{"SeparatePlanesOfRgb",
                    [] {
                      // Separate planes matter only with several samples, so the image is made RGB
                      // first, with 4 * 2 * 3 = 24 bytes of pixels. The same planar value is
                      // accepted for one sample in SeparatePlanesOfOneSample.
                      Entries entries = With(With(GreyEntries(), {258, 3, 3, 500}), {277, 3, 1, 3});
                      std::string file = Assemble(With(With(entries, {262, 3, 1, 2}), {284, 3, 1, 2}), 24);
                      Place(&file, 500, Shorts({8, 8, 8}));
                      return file;
                    }},
        RefusedCase{"Rgba",
                    [] {
                      std::string file = Assemble(With(With(GreyEntries(), {258, 3, 4, 500}), {277, 3, 1, 4}), 32);
                      Place(&file, 500, Shorts({8, 8, 8, 8}));
                      return file;
                    }},
        RefusedCase{"GreyWithAlpha",
                    [] { return Assemble(With(With(GreyEntries(), {258, 3, 2, 0x00080008}), {277, 3, 1, 2}), 16); }},
        RefusedCase{"SamplesDisagreeWithDepth", [] { return Assemble(With(GreyEntries(), {277, 3, 1, 3})); }},
        RefusedCase{"TwoDepthsWithoutSamplesTag",
                    [] {
                      // 0x00080008 packs two SHORT depths of 8 into the value field. With tag 277
                      // removed, the count of the depth entry is the only sign that there are two
                      // samples.
                      std::string file = Assemble(Without(With(GreyEntries(), {258, 3, 2, 0x00080008}), 277), 16);
                      return file;
                    }},
        RefusedCase{"DepthValuesLargerThanTheBuffer",
                    [] {
                      // 3000 values take 6000 bytes, more than the reader holds.
                      std::string file = Assemble(With(GreyEntries(), {258, 3, 3000, 1000}));
                      // All the values really are in the file, from byte 1000 to 6999, so the
                      // refusal is due to their number and not to the end of the file.
                      Place(&file, 1000, std::string(6000, '\x08'));
                      return file;
                    }},
        RefusedCase{"DepthValuesBeyondTheEnd", [] { return Assemble(With(GreyEntries(), {258, 3, 3, kFarAway})); }},
        RefusedCase{"ResolutionBeyondTheEnd", [] { return Assemble(With(GreyEntries(), {282, 5, 1, kFarAway})); }},
        RefusedCase{"StripListBeyondTheEnd", [] { return Assemble(With(GreyEntries(), {273, 4, 2, kFarAway})); }},
        RefusedCase{"NoStripOffsets", [] { return Assemble(Without(GreyEntries(), 273)); }},
        RefusedCase{"StripInsideTheHeader", [] { return Assemble(With(GreyEntries(), {273, 4, 1, 4})); }},
        RefusedCase{"WidthAsText", [] { return Assemble(With(GreyEntries(), {256, 2, 4, 0x00333231})); }},
        RefusedCase{"WidthWithTwoValues", [] { return Assemble(With(GreyEntries(), {256, 3, 2, 0x00040004})); }},
        RefusedCase{"DepthPerSampleBeyond16Bits",
                    [] { return Assemble(Without(With(GreyEntries(), {258, 4, 1, 0x30000}), 277)); }},
        RefusedCase{"DataCutShort", [] { return Assemble(GreyEntries(), 7); }, true},
        // A few hundred bytes that claim four gigabytes of pixels.
        RefusedCase{"HugeImageInATinyFile",
                    [] { return Assemble(With(With(GreyEntries(), {256, 4, 1, 65535}), {257, 4, 1, 65535})); },
                    true}),
    korval::testing::CaseName());

// The expected geometry stands next to the builder. Only the horizontal resolution is compared, as
// it is the one the cases vary.
struct AcceptedCase {
  const char* name;
  std::function<std::string()> build;
  std::uint32_t width, height;
  std::uint16_t samples, bits;
  std::uint32_t resolution_x;
};

class TiffAcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(TiffAcceptedTest, LoadReadsTheImage) {
  const AcceptedCase& c = GetParam();
  TempDir dir;
  std::string path = dir.File("good.tif");
  std::string file = c.build();
  ASSERT_TRUE(WriteFileBytes(path, file));
  CoreImageData image;
  ASSERT_EQ(image.Load(Wide(path).c_str()), 0u);
  CORE_IMAGE_PROPERTY property;
  image.GetCoreImageProperty(&property);
  EXPECT_EQ(property.Width, c.width);
  EXPECT_EQ(property.Height, c.height);
  EXPECT_EQ(property.SamplesPerPixel, c.samples);
  EXPECT_EQ(property.BitsPerSample, c.bits);
  EXPECT_EQ(property.ResolutionX, c.resolution_x);
  std::vector<unsigned char> pixels = ImageBytes(&image);
  KULONG size = 0;
  image.GetBufferSize(&size);
  // ImageBytes returns an empty vector when the read fails, so this stops a failed read before the
  // pixels are compared.
  ASSERT_EQ(pixels.size(), size);
  // Holds for any case that stores its pixels as one run starting at kDataAt; a new case has to
  // keep to that.
  EXPECT_EQ(std::string(pixels.begin(), pixels.end()), file.substr(kDataAt, size));
}

// Together with the refused table this marks the reader's limits: 32 entries load and 33 do not.
// ShortStripOffsetsInline packs the offsets 700 and 704 into one value field as two SHORTs.
// FractionalResolutionIsTruncated has 300 / 7 = 42.86, which must load as 42.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffAcceptedTest,
    ::testing::Values(
        AcceptedCase{"Plain", [] { return Assemble(GreyEntries()); }, 4, 2, 1, 8, 300},
        AcceptedCase{"ThirtyTwoEntries", [] { return Assemble(WithFillers(GreyEntries(), 32)); }, 4, 2, 1, 8, 300},
        AcceptedCase{"OnlyTheTagsItUses",
                     [] {
                       // Compression, samples per pixel, strip size and the vertical resolution
                       // are all left out, so the load has to manage without them.
                       return Assemble({{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {273, 4, 1, kDataAt},
                                        {282, 5, 1, kXResolutionAt}});
                     },
                     4, 2, 1, 8, 300},
        AcceptedCase{"LongDimensions",
                     [] { return Assemble(With(With(GreyEntries(), {256, 4, 1, 4}), {257, 4, 1, 2})); }, 4, 2, 1, 8,
                     300},
        // Earlier versions wrote widths above 65535 as a SHORT filling the
        // whole value field.
        AcceptedCase{"WideShortOfEarlierVersions",
                     [] { return Assemble(With(With(GreyEntries(), {256, 3, 1, 70000}), {257, 3, 1, 1}), 70000); },
                     70000, 1, 1, 8, 300},
        AcceptedCase{"Grey16", [] { return Assemble(With(GreyEntries(), {258, 3, 1, 16}), 16); }, 4, 2, 1, 16, 300},
        AcceptedCase{"Rgb8",
                     [] {
                       // Tag 262 still says grey and tag 279 still says 8 bytes, yet 24 bytes of
                       // RGB must load: the result rests on the depth and sample entries and on
                       // the dimensions.
                       Entries entries = With(With(GreyEntries(), {258, 3, 3, 500}), {277, 3, 1, 3});
                       std::string file = Assemble(entries, 24);
                       Place(&file, 500, Shorts({8, 8, 8}));
                       return file;
                     },
                     4, 2, 3, 8, 300},
        AcceptedCase{"ContiguousStrips",
                     [] {
                       // Two strips of one row, 4 bytes each. The second starts at 704, exactly
                       // where the first ends, so the pixels form one run as in a file with a
                       // single strip.
                       std::string file = Assemble(With(With(GreyEntries(), {273, 4, 2, 520}), {278, 3, 1, 1}));
                       Place(&file, 520, Le32Pair(kDataAt, kDataAt + 4));
                       return file;
                     },
                     4, 2, 1, 8, 300},
        AcceptedCase{"ShortStripOffsetsInline",
                     [] { return Assemble(With(GreyEntries(), {273, 3, 2, kDataAt | ((kDataAt + 4) << 16)})); }, 4, 2,
                     1, 8, 300},
        AcceptedCase{"FillOrderOne", [] { return Assemble(With(GreyEntries(), {266, 3, 1, 1})); }, 4, 2, 1, 8, 300},
        AcceptedCase{"SeparatePlanesOfOneSample", [] { return Assemble(With(GreyEntries(), {284, 3, 1, 2})); }, 4, 2,
                     1, 8, 300},
        AcceptedCase{"FractionalResolutionIsTruncated", [] { return Assemble(GreyEntries(), 8, 0, 7); }, 4, 2, 1, 8,
                     42},
        AcceptedCase{"ZeroDenominatorGivesNoResolution", [] { return Assemble(GreyEntries(), 8, 0, 0); }, 4, 2, 1, 8,
                     0},
        // Values of tags it ignores are never read, however large.
        AcceptedCase{"LargeIgnoredTag", [] { return Assemble(With(GreyEntries(), {700, 1, 100000, kFarAway})); }, 4,
                     2, 1, 8, 300}),
    korval::testing::CaseName());

// Success does not imply pixels: with no entries there are no dimensions, and Load returns 0 while
// CheckBuffer reports -1.
TEST(TiffReaderTest, EmptyDirectoryLoadsAnImageWithoutPixels) {
  TempDir dir;
  std::string path = dir.File("empty.tif");
  ASSERT_TRUE(WriteFileBytes(path, TiffWithEntries({})));
  CoreImageData image;
  EXPECT_EQ(image.Load(Wide(path).c_str()), 0u);
  EXPECT_EQ(image.CheckBuffer(), -1);
}

TEST(TiffReaderTest, DamagedFilesNeverCrashOrLoadWrongSizes) {
  // Random damage to the directory and values of a saved colour image: the
  // load succeeds with a consistent image or fails with a file code.
  TempDir dir;
  std::string path = dir.File("damaged.tif");
  CoreImageData source;
  ASSERT_FALSE(korval::testing::FillImage(&source, korval::testing::MakeProperty(9, 7, 3, 16)).empty());
  ASSERT_EQ(source.Save(Wide(path).c_str()), 0u);
  // Each round damages a fresh copy of these bytes, so damage does not add up from round to round.
  const std::string original = korval::testing::ReadFileBytes(path);
  FailingAllocEnv alloc;
  // Damaged dimensions can claim far more memory than a test should take, so the limit is set at
  // 16777216 bytes. The undamaged image needs only 9 * 7 * 3 * 2 = 378.
  alloc.FailAtLeast(std::size_t{1} << 24);
  ScopedEnv scoped(&alloc);
  // The standard fixes the sequence of mt19937 for a given seed, and the plain remainders used
  // below add nothing that varies between libraries, so a failing round can be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 1500; ++round) {
    std::string file = original;
    int flips = 1 + static_cast<int>(random() % 4);
    // The first 200 bytes take in the header, the directory and its values. The copy is still at
    // full length here, and its pixels alone take 378 bytes, so the index is always valid. A byte
    // may be hit twice or get its old value back.
    for (int i = 0; i < flips; ++i) file[random() % 200] = static_cast<char>(random());
    // About one round in eight also cuts the file, to anything from 0 bytes to one less than its
    // length. This has to follow the writes above, which need the full length.
    if (random() % 8 == 0) file.resize(random() % file.size());
    ASSERT_TRUE(WriteFileBytes(path, file));
    CoreImageData image;
    KULONG result = image.Load(Wide(path).c_str());
    ASSERT_TRUE(result == 0 || result == IDB_ERR_CORE_LOAD || result == IDB_ERR_CORE_ALLOC) << std::hex << result;
    if (result == 0) {
      CORE_IMAGE_PROPERTY property;
      image.GetCoreImageProperty(&property);
      KULONG size = 0;
      image.GetBufferSize(&size);
      // Widening the first factor makes the whole product 64-bit. A size that had wrapped around
      // at 32 bits in the image class would therefore differ from it.
      std::uint64_t expected = std::uint64_t{property.Width} * property.Height * property.SamplesPerPixel *
                               (property.BitsPerSample == 16 ? 2 : 1);
      EXPECT_EQ(size, expected);
      // Damage can also leave a file that loads with no pixels, for example with a width of zero;
      // then there must be no buffer.
      EXPECT_EQ(image.CheckBuffer(), size == 0 ? -1 : 0);
    }
  }
}

}  // namespace
