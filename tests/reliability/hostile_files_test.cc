// SPDX-License-Identifier: MIT
// Hostile files: core image TIFF files and device specification files as
// an attacker or a broken disk might hand them over (huge or zero sizes,
// offsets and counts past the end or near 2^32, truncations, absurd
// values), each with the result the library must give. Nothing may crash,
// allocate for data the file does not hold, or store a half-read image.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <korval/core_image_data.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

// --- TIFF ---------------------------------------------------------------------

struct Entry {
  // One directory entry of 12 bytes: 2 for the tag, 2 for the type, 4 for the count and 4 for the
  // value. Types used here are 3 (16-bit), 4 (32-bit) and 5 (a fraction of two 32-bit numbers).
  std::uint16_t tag, type;
  // `value` holds the value itself when it fits four bytes, otherwise its offset in the file. A
  // 16-bit value written as 32 bits in little-endian order still has its bytes in the right place.
  std::uint32_t count, value;
};

// Low byte first, as "II" files demand. Bits above the sixteenth are dropped.
void Put16(std::string* out, std::uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so 0x12345678 ends up as 78 56 34 12.
void Put32(std::string* out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// "II", 42, a directory at 8 with `entries` (count as given, or the real
// count), the next-directory offset, then `tail`.
std::string Tiff(const std::vector<Entry>& entries, std::uint32_t next = 0, std::string tail = "",
                 int count = -1) {
  std::string file = "II";
  Put16(&file, 42);
  Put32(&file, 8);
  // A count of 0 or more replaces the true one, so a file can claim entries it lacks.
  // NegativeEntryCount writes 0x8000 with none behind it, which is negative when read as signed 16
  // bits.
  Put16(&file, count < 0 ? static_cast<std::uint32_t>(entries.size()) : static_cast<std::uint32_t>(count));
  for (const Entry& e : entries) {
    Put16(&file, e.tag);
    Put16(&file, e.type);
    Put32(&file, e.count);
    Put32(&file, e.value);
  }
  // 0 ends the chain. SecondDirectory passes 8 instead, which points back at this same directory.
  Put32(&file, next);
  // The tail begins at 14 + 12 x entries, so 62 with four entries and 74 with five. Cases that
  // place data in the tail work out their offsets from that.
  return file + tail;
}

// A grey image of `width` x `height` whose data starts right after the
// directory and holds `data` bytes.
std::string Grey(std::uint32_t width, std::uint32_t height, std::uint32_t data, std::uint32_t bits = 8,
                 std::uint32_t offset = 8 + 2 + 4 * 12 + 4) {
  // Four entries put the data at offset 62, the default. `data` is independent of the sides, so a
  // file can hold less than it promises: 10 x 10 with 99 bytes is one short.
  return Tiff({{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, bits}, {273, 4, 1, offset}}, 0,
              std::string(data, '\x7F'));
}

struct TiffCase {
  const char* name;
  // Built with an explicit length where the text has zero bytes, since a plain literal would end
  // at the first one.
  std::string bytes;
  KULONG expected;
  int check_buffer;  // CheckBuffer afterwards: -1 none, 0 complete
};

std::ostream& operator<<(std::ostream& out, const TiffCase& c) { return out << c.name; }

// A result of 0 does not imply a buffer: images without pixels load, yet CheckBuffer stays at -1.
// Sizes past 32 bits give IDB_ERR_CORE_ALLOC; sizes that fit but that the file cannot fill give
// IDB_ERR_CORE_LOAD. In ResolutionOverZero the directory ends at 62, where the fraction 16/0 takes
// eight bytes, and the single pixel 0x55 follows at 70. It must load completely, so the zero must
// not be divided by.
const TiffCase kTiffCases[] = {
    {"Empty", "", IDB_ERR_CORE_LOAD, -1},
    {"HeaderCutShort", std::string("II*\0", 4), IDB_ERR_CORE_LOAD, -1},
    {"BigEndian", std::string("MM\0*\0\0\0\x08", 8) + std::string(64, '\0'), IDB_ERR_CORE_LOAD, -1},
    {"DirectoryPastTheEnd", std::string("II*\0\xFF\xFF\xFF\xFF", 8), IDB_ERR_CORE_LOAD, -1},
    {"DirectoryCutShort", Tiff({{256, 4, 1, 4}, {257, 4, 1, 4}}).substr(0, 20), IDB_ERR_CORE_LOAD, -1},
    {"NegativeEntryCount", Tiff({}, 0, "", 0x8000), IDB_ERR_CORE_LOAD, -1},
    {"EntryCountBeyondTheReader", Tiff(std::vector<Entry>(33, Entry{999, 3, 1, 0})), IDB_ERR_CORE_LOAD, -1},
    {"SecondDirectory", Tiff({{256, 4, 1, 1}}, 8), IDB_ERR_CORE_LOAD, -1},
    {"ZeroWidthAndHeight", Grey(0, 0, 0), 0, -1},
    {"ZeroHeight", Grey(4000, 0, 0), 0, -1},
    // No pixels, so no bytes, although height times 6 bytes alone would
    // not fit 32 bits.
    {"ZeroWidthHugeHeightDeepColour", Grey(0, 0xFFFFFFFF, 0, 48), 0, -1},
    {"OneByOne", Grey(1, 1, 1), 0, 0},
    {"HugeWidthAndHeight", Grey(0xFFFFFFFF, 0xFFFFFFFF, 16), IDB_ERR_CORE_ALLOC, -1},
    {"ByteCountJustPast32Bits", Grey(0x10000, 0x10000, 16), IDB_ERR_CORE_ALLOC, -1},
    {"DataMuchShorterThanTheImage", Grey(60000, 60000, 100), IDB_ERR_CORE_LOAD, -1},
    {"DataOneByteShort", Grey(10, 10, 99), IDB_ERR_CORE_LOAD, -1},
    {"DataOffsetPastTheEnd", Grey(2, 2, 4, 8, 0xFFFFFFF0), IDB_ERR_CORE_LOAD, -1},
    {"DataOffsetInsideTheHeader", Grey(2, 2, 4, 8, 2), IDB_ERR_CORE_LOAD, -1},
    {"BitsPerSampleCountHuge", Tiff({{256, 4, 1, 2}, {258, 3, 0x7FFFFFFF, 100}}), IDB_ERR_CORE_LOAD, -1},
    {"BitsPerSampleValuesPastTheEnd", Tiff({{256, 4, 1, 2}, {258, 3, 3, 0xFFFFFFF0}}), IDB_ERR_CORE_LOAD, -1},
    {"BitsPerSampleAbsurd", Grey(2, 2, 4, 0xFFFFFFFF), IDB_ERR_CORE_LOAD, -1},
    {"ResolutionPastTheEnd", Tiff({{256, 4, 1, 0}, {282, 5, 1, 0xFFFFFFFF}}), IDB_ERR_CORE_LOAD, -1},
    {"ResolutionOverZero",
     Tiff({{256, 4, 1, 1}, {257, 4, 1, 1}, {273, 4, 1, 70}, {282, 5, 1, 62}}, 0,
          std::string("\x10\0\0\0\0\0\0\0\x55", 9)),
     0, 0},
    {"StripOffsetsListPastTheEnd", Tiff({{256, 4, 1, 1}, {257, 4, 1, 1}, {273, 4, 0xFFFF, 0xFFFFFF00}}),
     IDB_ERR_CORE_LOAD, -1},
    {"Compressed", Tiff({{256, 4, 1, 1}, {257, 4, 1, 1}, {259, 3, 1, 5}, {273, 4, 1, 8}}, 0, "x"), IDB_ERR_CORE_LOAD,
     -1},
    {"SamplesThatTheBitsDoNotImply",
     Tiff({{256, 4, 1, 1}, {257, 4, 1, 1}, {258, 3, 1, 8}, {277, 3, 1, 3}, {273, 4, 1, 8}}, 0, "x"),
     IDB_ERR_CORE_LOAD, -1},
};

class HostileTiffTest : public ::testing::TestWithParam<TiffCase> {};

TEST_P(HostileTiffTest, LoadGivesItsCodeAndNoHalfImage) {
  const TiffCase& c = GetParam();
  TempDir dir;
  // Written before the failing environment is installed, so the limit applies to the load alone.
  ASSERT_TRUE(WriteFileBytes(dir.File("in.tif"), c.bytes));
  // A load may not allocate for more than the file holds.
  FailingAllocEnv env;
  // 256 MiB, far above any file in the table. DataMuchShorterThanTheImage claims 60000 x 60000, or
  // 3600000000 bytes, and would hit this limit if the reader allocated before comparing with the
  // file's length.
  env.FailAtLeast(std::size_t{1} << 28);
  platform::ScopedEnv scoped(&env);
  // Declared after `scoped`, so its memory is released while the same environment is still in
  // place.
  CoreImageData image;
  EXPECT_EQ(image.Load(Wide(dir.File("in.tif")).c_str()), c.expected);
  EXPECT_EQ(image.CheckBuffer(), c.check_buffer);
  // Zero failures also means that the cases with IDB_ERR_CORE_ALLOC were refused by arithmetic,
  // without asking for the memory.
  EXPECT_EQ(env.failures(), 0u) << "asked for a block larger than any such file";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileTiffTest, ::testing::ValuesIn(kTiffCases),
                         [](const ::testing::TestParamInfo<TiffCase>& param) { return param.param.name; });

// A plain test beside the parameterised ones. Those are registered as Files/HostileTiffTest, so
// the shared name does not clash.
TEST(HostileTiffTest, MissingFileAndBadNames) {
  TempDir dir;
  // One object takes all the failed loads in turn, and the last check shows that none of them left
  // a buffer behind.
  CoreImageData image;
  EXPECT_EQ(image.Load(Wide(dir.File("absent.tif")).c_str()), IDB_ERR_CORE_FILE_MISSING);
  EXPECT_EQ(image.Load(L""), IDB_ERR_CORE_FILE_MISSING);
  EXPECT_EQ(image.Load(nullptr), IDB_ERR_CORE_FILE_MISSING);
  const wchar_t not_unicode[] = {L'/', static_cast<wchar_t>(0x110000), L'\0'};
  // A name that cannot be converted counts as a missing file, not as a damaged one.
  EXPECT_EQ(image.Load(not_unicode), IDB_ERR_CORE_FILE_MISSING);
  EXPECT_EQ(image.Load(Wide(dir.path()).c_str()), IDB_ERR_CORE_LOAD);  // a folder
  EXPECT_EQ(image.CheckBuffer(), -1);
}

// --- Device specification files --------------------------------------------------

std::string Stored(std::string text) {
  // Inverts every bit, which undoes itself when applied twice. A file of 0xFF bytes therefore
  // reads as zeros, and one of zeros as 0xFF.
  for (char& c : text) c = static_cast<char>(~static_cast<unsigned char>(c));
  return text;
}

// Every row expects PDB_ERR_COPY, so the code alone does not tell whether the value was taken. The
// type of parameter `id` does: PDB_NONE means that nothing was stored.
struct IpmCase {
  const char* name;
  std::string stored;  // the file as it lies on disk
  KULONG expected;
  unsigned short id;   // a parameter to look at afterwards
  PDB_TYPE type;       // its type then
};

std::ostream& operator<<(std::ostream& out, const IpmCase& c) { return out << c.name; }

// For cases where just the one line is odd. Those with a damaged section header or no line break
// call Stored themselves.
std::string Key(const std::string& line) { return Stored("[DeviceSpec]\n" + line + "\n"); }

// The prefix decides the stored type: T_UINT_ gives PDB_UINT, T_STR_ a wide string, T_CSTR_ a
// narrow one, and _A_ a list. A prefix in lower case or without its colon stores nothing. Numbers
// out of range are still stored under their type. The casts are needed because joining two enum
// values with | yields an integer.
const IpmCase kIpmCases[] = {
    {"Empty", "", PDB_ERR_COPY, 1, PDB_NONE},
    {"NotScrambled", "[DeviceSpec]\nProductId=T_UINT_:12\n", PDB_ERR_COPY, 1, PDB_NONE},
    {"AllZeros", std::string(4096, '\0'), PDB_ERR_COPY, 1, PDB_NONE},
    {"AllOnes", std::string(4096, '\xFF'), PDB_ERR_COPY, 1, PDB_NONE},
    {"UintOverflowSaturates", Key("ProductId=T_UINT_:99999999999999999999"), PDB_ERR_COPY, 1, PDB_UINT},
    {"UintNegative", Key("ProductId=T_UINT_:-1"), PDB_ERR_COPY, 1, PDB_UINT},
    {"FloatBeyondFloat", Key("ScanSize_ADF=T_FLOAT_:1e999"), PDB_ERR_COPY, 20, PDB_FLOAT},
    {"FloatNotANumber", Key("ScanSize_ADF=T_FLOAT_:nan"), PDB_ERR_COPY, 20, PDB_FLOAT},
    {"ListOfOnlyCommas", Key("ResolutionList_ADF=T_UINT_A_:" + std::string(400, ',')), PDB_ERR_COPY, 18,
     static_cast<PDB_TYPE>(PDB_UINT | PDB_ARRAY)},
    {"ListLongerThanAValue", Key("ResolutionList_ADF=T_FLOAT_A_:" + std::string(2000, '9')), PDB_ERR_COPY, 18,
     static_cast<PDB_TYPE>(PDB_FLOAT | PDB_ARRAY)},
    {"StringLongerThanAValue", Key("ProductName=T_STR_:\"" + std::string(1000, 'x') + "\""), PDB_ERR_COPY, 0,
     static_cast<PDB_TYPE>(PDB_WCHAR | PDB_ARRAY)},
    {"LoneQuote", Key("ProductName=T_CSTR_:\""), PDB_ERR_COPY, 0, static_cast<PDB_TYPE>(PDB_CHAR | PDB_ARRAY)},
    {"PrefixWithoutColon", Key("ProductId=T_UINT_12"), PDB_ERR_COPY, 1, PDB_NONE},
    {"LowerCasePrefix", Key("ProductId=t_uint_:12"), PDB_ERR_COPY, 1, PDB_NONE},
    {"InvalidUtf8", Key("ProductName=T_CSTR_:\xC0\xAF\xED\xA0\x80\xF8"), PDB_ERR_COPY, 0,
     static_cast<PDB_TYPE>(PDB_CHAR | PDB_ARRAY)},
    {"HugeLineWithoutBreak", Stored("[DeviceSpec]\nProductId=T_UINT_:7" + std::string(1 << 20, ' ')), PDB_ERR_COPY,
     1, PDB_UINT},
    {"SectionNeverClosed", Stored("[DeviceSpec\nProductId=T_UINT_:7\n"), PDB_ERR_COPY, 1, PDB_NONE},
};

class HostileIpmTest : public ::testing::TestWithParam<IpmCase> {};

TEST_P(HostileIpmTest, LoadGivesItsCodeAndStoresWhatIsValid) {
  const IpmCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("model.ipm"), c.stored));
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  // Parameter 55 is the anchor: the specification file is looked up in the folder of this path.
  // driver.so itself is not created, as only its folder matters.
  std::wstring anchor = Wide(dir.File("driver.so"));
  // The + 1 stores the terminating zero along with the text.
  ASSERT_EQ(db.SetParam(55, anchor.c_str(), static_cast<int>(anchor.size() + 1)), 0u);
  EXPECT_EQ(db.SetParametersFromIPM(L"model.ipm"), c.expected);
  EXPECT_EQ(db.GetType(c.id), c.type);
  // A string never outgrows the 256 characters a key is read into.
  int count = 0;
  std::vector<wchar_t> text(2048);
  // Only T_STR_ rows store wide text; for the others this part is skipped.
  if (db.GetType(0) == (PDB_WCHAR | PDB_ARRAY)) {
    ASSERT_EQ(db.GetParam(0, text.data(), 2048, &count), 0u);
    // The count includes the terminator, so of the 1000 letters in StringLongerThanAValue at most
    // 255 may remain.
    EXPECT_LE(count, 256);
    EXPECT_EQ(text[count - 1], L'\0');
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileIpmTest, ::testing::ValuesIn(kIpmCases),
                         [](const ::testing::TestParamInfo<IpmCase>& param) { return param.param.name; });

// The anchor and the name: paths too long, names that are no paths.
TEST(HostileIpmTest, AnchorsAndNames) {
  TempDir dir;
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  std::wstring anchor = Wide(dir.File("driver.so"));
  // Set once for all the failing names below, so that each fails for its own reason and not for
  // want of an anchor.
  ASSERT_EQ(db.SetParam(55, anchor.c_str(), static_cast<int>(anchor.size() + 1)), 0u);
  EXPECT_EQ(db.SetParametersFromIPM(nullptr), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(db.SetParametersFromIPM(L"absent.ipm"), PDB_ERR_IPM_FILE);
  EXPECT_EQ(db.SetParametersFromIPM(std::wstring(300, L'n').c_str()), PDB_ERR_IPM_FILE);  // joined path too long
  EXPECT_EQ(db.SetParametersFromIPM(L""), PDB_ERR_IPM_FILE);                               // the folder itself
  const wchar_t not_unicode[] = {static_cast<wchar_t>(0xD800), L'\0'};
  EXPECT_EQ(db.SetParametersFromIPM(not_unicode), PDB_ERR_IPM_FILE);
  // 261 letters, stored below without a terminator. The anchor is refused while it is being read,
  // before any file is looked for.
  std::wstring long_anchor(261, L'a');
  ParamDB other;
  ASSERT_EQ(other.Initialize(), 0u);
  ASSERT_EQ(other.SetParam(55, long_anchor.c_str(), static_cast<int>(long_anchor.size())), 0u);
  EXPECT_EQ(other.SetParametersFromIPM(L"model.ipm"), PDB_ERR_CURRENT_BUFFER_SMALL);
  ParamDB wrong_type;
  ASSERT_EQ(wrong_type.Initialize(), 0u);
  // An int where the anchor's text should be.
  ASSERT_EQ(wrong_type.SetParam(55, 5), 0u);
  EXPECT_EQ(wrong_type.SetParametersFromIPM(L"model.ipm"), PDB_ERR_TYPE_MISMATCH);
  ParamDB small;
  // Ids count from 0, so a list of 55 ends at 54 and parameter 55 does not exist.
  ASSERT_EQ(small.SetListSize(55), 0u);
  EXPECT_EQ(small.SetParametersFromIPM(L"model.ipm"), PDB_ERR_NO_PARAMETER);
  // None of the failed loads on `db` may have stored anything. 55 is left out because the test set
  // it itself.
  for (unsigned short id = 0; id < 145; ++id) {
    if (id != 55) {
      EXPECT_EQ(db.GetType(id), PDB_NONE) << "parameter " << id;
    }
  }
}

}  // namespace
}  // namespace korval::testing
