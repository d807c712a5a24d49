// SPDX-License-Identifier: MIT
// SetParametersFromIPM end to end: locating the file from parameter 55,
// reading it, and storing the 60 keys.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "ipm/ipm_key_table.h"
#include "ipm_test_util.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

namespace korval::ipm {
namespace {

using korval::ipm::testing::CurrentList;
using korval::ipm::testing::DefaultList;
using korval::ipm::testing::SetAnchor;
using korval::ipm::testing::WriteStored;
using korval::testing::ReadFileBytes;
using korval::testing::TempDir;
using korval::testing::Wide;

// Inverted INI texts are written beside a made-up driver path, loaded through a ParamDB, and the
// slots are read back. The fixture must store that path in parameter 55 first, because the loader
// builds the file's path from it; Load then writes a text and calls the loader. A load that fills
// all 60 keys returns 0, one that misses some returns PDB_ERR_COPY but keeps what it did store,
// and an unreadable file gives PDB_ERR_IPM_FILE. Tests of failing loads compare slot types before
// and after. The last two tests check the key table alone, without a load.
constexpr unsigned short kTableSize = 145;

// Every key of the table with a value that names its own parameter.
std::string TextOfAllKeys(const wchar_t* only_section = nullptr) {
  // Each value is 1000 plus the parameter id, so key 7 is written as T_UINT_:1007. A value that
  // lands in the wrong slot therefore shows up at once.
  std::string text;
  const wchar_t* section = nullptr;
  for (const IpmKey& key : kIpmKeys) {
    // The names are wide C strings, so they are wrapped in std::wstring to compare characters; a
    // bare == would compare addresses.
    if (only_section != nullptr && std::wstring(key.section) != only_section) continue;
    // A header is written only when the section changes from the previous row. Rows of one section
    // that are not adjacent would get their header twice.
    if (section == nullptr || std::wstring(section) != key.section) {
      section = key.section;
      text += "[" + std::string(section, section + std::wcslen(section)) + "]\n";
    }
    // The iterator pair narrows each wide character to one char, which is right only for ASCII key
    // names.
    text += std::string(key.key, key.key + std::wcslen(key.key)) + "=T_UINT_:" + std::to_string(1000 + key.id) + "\n";
  }
  return text;
}

// Snapshot of the types of ids 0 to 144, taken before and after a load that must store nothing. It
// holds types only, so a changed value of the same type would not show. Ids past the end of a
// shortened list are asked for too.
std::vector<PDB_TYPE> AllTypes(ParamDB& db) {
  std::vector<PDB_TYPE> types;
  for (unsigned id = 0; id < kTableSize; ++id) types.push_back(db.GetType(static_cast<unsigned short>(id)));
  return types;
}

// Each test loads into its own ParamDB with TMPDIR pointed at a private,
// empty folder, and checks afterwards that the folder is still empty: the
// loader leaves nothing of its own in the temporary folder, whatever the
// result.
class IpmLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not survive a change to the environment. The flag keeps "unset" apart from "set but empty",
    // so that TearDown can restore either.
    const char* old = std::getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    if (had_tmpdir_) old_tmpdir_ = old;
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ASSERT_EQ(db_.Initialize(), 0u);
    // Only the folder part of this path matters to the loader. The fixture never creates driver.so
    // itself.
    ASSERT_EQ(SetAnchor(db_, files_.File("driver.so")), 0u);
  }
  void TearDown() override {
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(temp_.Entries().empty()) << "left in the temporary folder: " << temp_.Entries().front();
    if (had_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // Stores the text in inverted form beside the anchor path, then loads it by its bare name. A
  // failed write is recorded but does not stop the load. The name is narrowed character by
  // character, so it must be ASCII.
  KULONG Load(const std::string& text, const wchar_t* name = L"device.ipm") {
    std::string path = files_.path() + "/" + std::string(name, name + std::wcslen(name));
    EXPECT_TRUE(WriteStored(path, text));
    return db_.SetParametersFromIPM(name);
  }
  // Reads a single value and records a failure with the id if the slot cannot be read as an
  // unsigned int; the caller then gets whatever value holds, normally 0.
  unsigned int Uint(unsigned short id) {
    unsigned int value = 0;
    EXPECT_EQ(db_.GetParam(id, &value), 0u) << "parameter " << id;
    return value;
  }

  TempDir files_;
  TempDir temp_;
  ParamDB db_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(IpmLoaderTest, StoredComplementOfOneLineIsRead) {
  // PDB_ERR_COPY is the expected result here: 59 of the 60 keys are absent, yet the one present is
  // stored.
  EXPECT_EQ(Load("[DeviceSpec]\r\nProductId=T_UINT_:12\r\n"), PDB_ERR_COPY);
  EXPECT_EQ(db_.GetType(1), PDB_UINT);
  EXPECT_EQ(Uint(1), 12u);
}

TEST_F(IpmLoaderTest, ExampleDeviceStoresAllSixtyKeys) {
  // Parameter 19 has no row in the key table, so the 5 set here must still be there after a
  // complete load.
  ASSERT_EQ(db_.SetParam(19, 5u), 0u);  // host-owned; the file never fills it
  std::string text = ReadFileBytes(KORVAL_EXAMPLE_DEVICE_INI);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(Load(text), 0u);
  for (const IpmKey& key : kIpmKeys) EXPECT_NE(db_.GetType(key.id), PDB_NONE) << "parameter " << key.id;
  EXPECT_EQ(Uint(19), 5u);
  std::vector<wchar_t> name = CurrentList<wchar_t>(db_, 0);
  // The stored string counts its terminating zero: 11 characters plus 1 give 12. The explicit
  // length is needed because a wstring built from the bare literal would stop at the zero.
  EXPECT_EQ(std::wstring(name.begin(), name.end()), std::wstring(L"KORVAL DS-1\0", 12));
  EXPECT_EQ(CurrentList<unsigned int>(db_, 14), (std::vector<unsigned int>{75, 100, 150, 200, 300, 600, 1200}));
  EXPECT_EQ(CurrentList<float>(db_, 16), (std::vector<float>{216.0f, 297.0f}));
  EXPECT_EQ(db_.GetType(44), PDB_CHAR | PDB_ARRAY);
  EXPECT_EQ(db_.GetType(58), PDB_FLOAT);
}

TEST_F(IpmLoaderTest, EveryKeyLandsInItsOwnParameter) {
  EXPECT_EQ(Load(TextOfAllKeys()), 0u);
  for (const IpmKey& key : kIpmKeys) EXPECT_EQ(Uint(key.id), 1000u + key.id);
  // Parameter 55 has no key either, but it is left out of this list because SetUp filled it with
  // the anchor path.
  for (unsigned short unfilled : {19, 47, 48, 49, 52, 54}) EXPECT_EQ(db_.GetType(unfilled), PDB_NONE);
}

TEST_F(IpmLoaderTest, OnlyDeviceSpecSectionStoresItsTwentySixKeys) {
  EXPECT_EQ(Load(TextOfAllKeys(L"DeviceSpec")), PDB_ERR_COPY);
  std::set<unsigned> filled;
  for (unsigned id = 0; id < kTableSize; ++id) {
    // The anchor slot is skipped because the fixture filled it, not the file.
    if (id != kIpmAnchorParameter && db_.GetType(static_cast<unsigned short>(id)) != PDB_NONE) filled.insert(id);
  }
  std::set<unsigned> expected;
  // Ids 0 to 26 are 27 numbers; without 19 they make the 26 keys of the section.
  for (unsigned id = 0; id <= 26; ++id) {
    if (id != 19) expected.insert(id);
  }
  EXPECT_EQ(filled, expected);
}

TEST_F(IpmLoaderTest, KeyWithoutPrefixFailsAloneAndStaysEmpty) {
  std::string text = TextOfAllKeys();
  std::string line = "EnableIR=T_UINT_:1007";
  // If the line were not in the text, find would return npos and replace would throw, so the test
  // cannot quietly run on an unchanged file.
  text.replace(text.find(line), line.size(), "EnableIR=1");
  EXPECT_EQ(Load(text), PDB_ERR_COPY);
  EXPECT_EQ(db_.GetType(7), PDB_NONE);
  for (const IpmKey& key : kIpmKeys) {
    // One bad value must not stop the load: the other 59 keys, before and after it, still have to
    // arrive.
    if (key.id != 7) {
      EXPECT_EQ(Uint(key.id), 1000u + key.id);
    }
  }
}

TEST_F(IpmLoaderTest, SecondLoadKeepsTypesAndFirstValuesAsDefaults) {
  // Both loads name only four keys, so both return PDB_ERR_COPY. The code cannot tell a refused
  // value from an absent key; the slot checks below do that.
  ASSERT_EQ(Load("[DeviceSpec]\nProductId=T_UINT_:1\nSensorType=T_UINT_:0\n"
                 "ResolutionList_Platen=T_UINT_A_:75,150\nProductName=T_STR_:\"First\"\n"),
            PDB_ERR_COPY);
  EXPECT_EQ(Load("[DeviceSpec]\nProductId=T_UINT_:2\nSensorType=T_FLOAT_:1.5\n"
                 "ResolutionList_Platen=T_UINT_A_:300,600,1200\nProductName=T_STR_:\"Second\"\n",
                 L"second.ipm"),
            PDB_ERR_COPY);
  EXPECT_EQ(Uint(1), 2u);
  unsigned int product_default = 0;
  // The first load's 1 became the default, and the second load replaced only the current value
  // with 2.
  ASSERT_EQ(db_.GetDefaultCapability(1, &product_default, 0, nullptr), 0u);
  EXPECT_EQ(product_default, 1u);
  // A value of another type is refused; the slot keeps its type and value.
  EXPECT_EQ(db_.GetType(2), PDB_UINT);
  EXPECT_EQ(Uint(2), 0u);
  // A list may change its length between loads: the current one now has three entries while the
  // default keeps its two.
  EXPECT_EQ(CurrentList<unsigned int>(db_, 14), (std::vector<unsigned int>{300, 600, 1200}));
  EXPECT_EQ(DefaultList<unsigned int>(db_, 14), (std::vector<unsigned int>{75, 150}));
  std::vector<wchar_t> name_default = DefaultList<wchar_t>(db_, 0);
  EXPECT_EQ(std::wstring(name_default.begin(), name_default.end()), std::wstring(L"First\0", 6));
}

TEST_F(IpmLoaderTest, Utf16TextWithByteOrderMarkIsRead) {
  std::u16string text = u"[DeviceSpec]\r\nProductName=T_STR_:\"\u00C9cran\"\r\nProductId=T_UINT_:9\r\n";
  // FF FE is the byte order mark of little-endian UTF-16, so the loop below writes the low byte of
  // each unit first; U+00C9 becomes C9 00. Load inverts the mark together with the text.
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  EXPECT_EQ(Load(bytes), PDB_ERR_COPY);
  EXPECT_EQ(Uint(1), 9u);
  std::vector<wchar_t> name = CurrentList<wchar_t>(db_, 0);
  EXPECT_EQ(std::wstring(name.begin(), name.end()), std::wstring(L"\u00C9cran\0", 6));
}

// An empty file can be opened and read, so it counts as a load in which all keys are missing, not
// as a file error.
TEST_F(IpmLoaderTest, EmptyFileReadsNoKey) {
  EXPECT_EQ(Load(""), PDB_ERR_COPY);
  for (const IpmKey& key : kIpmKeys) EXPECT_EQ(db_.GetType(key.id), PDB_NONE);
}

TEST_F(IpmLoaderTest, MissingFileChangesNoSlot) {
  std::vector<PDB_TYPE> before = AllTypes(db_);
  EXPECT_EQ(db_.SetParametersFromIPM(L"absent.ipm"), PDB_ERR_IPM_FILE);
  EXPECT_EQ(AllTypes(db_), before);
}

TEST_F(IpmLoaderTest, FolderInsteadOfFileIsAFileError) {
  ASSERT_TRUE(std::filesystem::create_directory(files_.File("folder.ipm")));
  EXPECT_EQ(db_.SetParametersFromIPM(L"folder.ipm"), PDB_ERR_IPM_FILE);
  // With an empty name the joined path is the anchor's folder itself, which is again a folder and
  // not a file.
  EXPECT_EQ(db_.SetParametersFromIPM(L""), PDB_ERR_IPM_FILE);
}

TEST_F(IpmLoaderTest, NullNameIsRefused) { EXPECT_EQ(db_.SetParametersFromIPM(nullptr), PDB_ERR_NULL_ARGUMENT); }

TEST_F(IpmLoaderTest, BackslashEndsTheFolderToo) {
  ASSERT_TRUE(std::filesystem::create_directory(files_.File("sub")));
  ASSERT_TRUE(WriteStored(files_.File("sub/device.ipm"), "[DeviceSpec]\nProductId=T_UINT_:3\n"));
  // The last separator is the backslash. If only the slash counted, the loader would look for
  // device.ipm one level up, where there is none, and return PDB_ERR_IPM_FILE.
  ASSERT_EQ(SetAnchor(db_, files_.path() + "/sub\\driver.so"), 0u);
  EXPECT_EQ(db_.SetParametersFromIPM(L"device.ipm"), PDB_ERR_COPY);
  EXPECT_EQ(Uint(1), 3u);
}

TEST_F(IpmLoaderTest, AnchorWithoutSeparatorIsFollowedByTheName) {
  ASSERT_TRUE(WriteStored(files_.File("prefix-device.ipm"), "[DeviceSpec]\nProductId=T_UINT_:4\n"));
  std::string old_cwd = std::filesystem::current_path();
  // With no separator there is no folder to cut at, so "prefix-" and "device.ipm" join to the
  // relative path "prefix-device.ipm". It resolves only while the working directory is the test
  // folder.
  std::filesystem::current_path(files_.path());
  ASSERT_EQ(SetAnchor(db_, "prefix-"), 0u);
  // The result is kept so that the working directory is restored before anything is checked.
  KULONG result = db_.SetParametersFromIPM(L"device.ipm");
  std::filesystem::current_path(old_cwd);
  EXPECT_EQ(result, PDB_ERR_COPY);
  EXPECT_EQ(Uint(1), 4u);
}

TEST_F(IpmLoaderTest, AnchorWithoutZeroIsUsedUpToItsCount) {
  std::wstring anchor = Wide(files_.File("x"));
  ASSERT_EQ(db_.SetListSize(kTableSize), 0u);
  // The count leaves out the terminating zero, so the loader has to take the path's length from
  // the stored count and not search for an end.
  ASSERT_EQ(db_.SetParam(55, anchor.c_str(), static_cast<int>(anchor.size())), 0u);
  ASSERT_TRUE(WriteStored(files_.File("device.ipm"), "[DeviceSpec]\nProductId=T_UINT_:5\n"));
  EXPECT_EQ(db_.SetParametersFromIPM(L"device.ipm"), PDB_ERR_COPY);
  EXPECT_EQ(Uint(1), 5u);
}

TEST_F(IpmLoaderTest, JoinedPathMayHave259CharactersButNoMore) {
  // The 1 is the separator. A folder path of 20 characters, for example, leaves 238 for the name:
  // 20 + 1 + 238 = 259.
  std::size_t name_length = 259 - files_.path().size() - 1;
  // Keeps the name one character longer within 255 as well, the usual limit for one file name, so
  // that both files can be created.
  ASSERT_LT(name_length, 255u);
  std::string longest(name_length, 'n');
  ASSERT_TRUE(WriteStored(files_.File(longest), "[DeviceSpec]\nProductId=T_UINT_:6\n"));
  EXPECT_EQ(db_.SetParametersFromIPM(Wide(longest).c_str()), PDB_ERR_COPY);
  EXPECT_EQ(Uint(1), 6u);
  std::string too_long(name_length + 1, 'n');
  // This file really exists, so the error can only come from the length of its path. Parameter 1
  // keeps the 6 of the load before.
  ASSERT_TRUE(WriteStored(files_.File(too_long), "[DeviceSpec]\nProductId=T_UINT_:7\n"));
  EXPECT_EQ(db_.SetParametersFromIPM(Wide(too_long).c_str()), PDB_ERR_IPM_FILE);
  EXPECT_EQ(Uint(1), 6u);
}

TEST_F(IpmLoaderTest, NoTemporaryFolderIsNeeded) {
  ::setenv("TMPDIR", files_.File("no-such-folder").c_str(), 1);
  EXPECT_EQ(Load(TextOfAllKeys()), 0u);
  ::setenv("TMPDIR", temp_.path().c_str(), 1);
}

struct AnchorCase {
  const char* name;
  // Brings the database into the state under test and returns 0 on success. It is a plain function
  // pointer, so the lambdas in the table cannot capture anything.
  KULONG (*prepare)(ParamDB& db);
  KULONG expected;
};

// Test names show the case, not its bytes.
void PrintTo(const AnchorCase& c, std::ostream* out) { *out << c.name; }

// Each case starts from the fixture's database, where parameter 55 already holds a good path, and
// has to undo that. A list of 55 slots ends at id 54, so 55 is the first id outside it.
const AnchorCase kAnchorCases[] = {
    {"NoSlotList", [](ParamDB& db) { db.ClearList(); return KULONG{0}; }, PDB_ERR_NO_PARAMETER},
    {"ListOfFiftyFiveSlots", [](ParamDB& db) { return db.SetListSize(55); }, PDB_ERR_NO_PARAMETER},
    {"EmptySlot", [](ParamDB& db) { return db.Initialize(); }, PDB_ERR_NOT_DEFINED},
    {"SlotOfAnotherType",
     [](ParamDB& db) {
       // Initialize empties the slot first; a slot that still held the wide path would refuse a
       // value of another type.
       KULONG result = db.Initialize();
       return result != 0 ? result : db.SetParam(55, 1u);
     },
     PDB_ERR_TYPE_MISMATCH},
    {"PathLongerThanTheBuffer",
     [](ParamDB& db) {
       KULONG result = db.Initialize();
       // One slash and 300 letters make 301 characters, 302 with the zero, well over the 259 a
       // joined path may have.
       std::wstring path = L"/" + std::wstring(300, L'p');
       return result != 0 ? result : db.SetParam(55, path.c_str(), static_cast<int>(path.size() + 1));
     },
     PDB_ERR_CURRENT_BUFFER_SMALL},
    {"CharStringIsAnotherType",
     [](ParamDB& db) {
       KULONG result = db.Initialize();
       // Seven counts the six characters and the zero. The text would be a fine path, but its char
       // elements are not the wide ones the loader asks for.
       return result != 0 ? result : db.SetParam(55, "/tmp/x", 7);
     },
     PDB_ERR_TYPE_MISMATCH},
};

class IpmAnchorTest : public IpmLoaderTest, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(IpmAnchorTest, UnusableParameter55ReadsNothing) {
  // A complete file lies in the folder, so only the state of parameter 55 can make the load fail.
  ASSERT_TRUE(WriteStored(files_.File("device.ipm"), TextOfAllKeys()));
  ASSERT_EQ(GetParam().prepare(db_), 0u);
  std::vector<PDB_TYPE> before = AllTypes(db_);
  EXPECT_EQ(db_.SetParametersFromIPM(L"device.ipm"), GetParam().expected);
  EXPECT_EQ(AllTypes(db_), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, IpmAnchorTest, ::testing::ValuesIn(kAnchorCases),
                         [](const ::testing::TestParamInfo<AnchorCase>& case_info) { return case_info.param.name; });

// A file that fails part way through must not load as if it ended there.
class FailingReadEnv : public platform::EnvWrapper {
 public:
  FailingReadEnv() : EnvWrapper(platform::Env::Default()) {}
  platform::FileStatus OpenReadable(const std::string& path, std::unique_ptr<platform::ReadableFile>* file) override {
    platform::FileStatus status = EnvWrapper::OpenReadable(path, file);
    // Wraps the file only after a successful open; other results pass through unchanged. The
    // wrapper takes ownership of the real file.
    if (status == platform::FileStatus::kOk) *file = std::make_unique<BrokenFile>(std::move(*file));
    return status;
  }

 private:
  class BrokenFile : public platform::ReadableFile {
   public:
    explicit BrokenFile(std::unique_ptr<platform::ReadableFile> file) : file_(std::move(file)) {}
    bool Read(void* destination, std::size_t count, std::size_t* got) override {
      // Half the file arrives, then the device reports an error.
      std::uint64_t size = 0;
      file_->Size(&size);
      std::size_t half = static_cast<std::size_t>(size / 2);
      // The real bytes and their number are delivered although false is returned. For a file of
      // 1000 bytes, a request for 4096 gets 500, so a loader that looked only at the count would
      // parse half the keys.
      file_->Read(destination, count < half ? count : half, got);
      return false;
    }
    bool Seek(std::uint64_t offset) override { return file_->Seek(offset); }
    bool Size(std::uint64_t* size) override { return file_->Size(size); }

   private:
    std::unique_ptr<platform::ReadableFile> file_;
  };
};

TEST_F(IpmLoaderTest, ReadErrorIsAFileErrorAndStoresNothing) {
  ASSERT_TRUE(WriteStored(files_.File("device.ipm"), TextOfAllKeys()));
  std::vector<PDB_TYPE> before = AllTypes(db_);
  // The environment is declared before the ScopedEnv that refers to it, so it is destroyed after
  // it.
  FailingReadEnv env;
  platform::ScopedEnv scoped(&env);
  EXPECT_EQ(db_.SetParametersFromIPM(L"device.ipm"), PDB_ERR_IPM_FILE);
  EXPECT_EQ(AllTypes(db_), before);
}

TEST_F(IpmLoaderTest, ReadBufferThatCannotBeAllocatedIsAFileError) {
  ASSERT_TRUE(WriteStored(files_.File("device.ipm"), TextOfAllKeys()));
  korval::testing::FailingAllocEnv env;
  // Set before the environment is installed, so the limit already applies when the load asks for
  // its buffer.
  env.FailAtLeast(4096);
  platform::ScopedEnv scoped(&env);
  EXPECT_EQ(db_.SetParametersFromIPM(L"device.ipm"), PDB_ERR_IPM_FILE);
  EXPECT_EQ(db_.GetType(1), PDB_NONE);
}

TEST_F(IpmLoaderTest, ConcurrentLoadsIntoOneDatabaseAllSucceed) {
  ASSERT_TRUE(WriteStored(files_.File("device.ipm"), TextOfAllKeys()));
  constexpr int kThreads = 4;
  constexpr int kLoadsPerThread = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLoadsPerThread; ++i) {
        // Threads only count failures; the checks run on the main thread after all have been
        // joined. Every load writes the same values, so the result does not depend on which of the
        // 40 finishes last.
        if (db_.SetParametersFromIPM(L"device.ipm") != 0) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (const IpmKey& key : kIpmKeys) EXPECT_EQ(Uint(key.id), 1000u + key.id);
}

TEST(IpmKeyTableTest, SixtyDistinctParametersLeaveTheHostOwnedOnesFree) {
  std::set<unsigned> ids;
  for (const IpmKey& key : kIpmKeys) ids.insert(key.id);
  // The set drops duplicates, so its size equals the row count only if no two rows share an id.
  EXPECT_EQ(ids.size(), kIpmKeyCount);
  std::set<unsigned> free;
  for (unsigned id = 0; id <= 66; ++id) {
    if (ids.count(id) == 0) free.insert(id);
  }
  EXPECT_EQ(free, (std::set<unsigned>{19, 47, 48, 49, 52, 54, 55}));
  // With 66 as the highest id, the loop above has seen every one: 67 ids less 7 free ones leave
  // 60.
  EXPECT_EQ(*ids.rbegin(), 66u);
}

// These rows do not follow the pattern of their neighbours; ResolutionMin_TAVIS is 28, for
// instance, and ResolutionMax_TAVIS is 27. Sorting or renumbering the table by key order would
// break them.
TEST(IpmKeyTableTest, RowsWhoseParametersAreOutOfKeyOrder) {
  struct Row {
    const wchar_t* key;
    unsigned short id;
  };
  for (Row row : {Row{L"ResolutionMin_TAVIS", 28}, Row{L"ResolutionMax_TAVIS", 27}, Row{L"ResolutionMax_Descreen", 33},
                  Row{L"ResolutionMax_ORLEN", 29}, Row{L"ProfileName_ICC_Platen", 43}, Row{L"ParamName_AG", 36},
                  Row{L"ModuleName_USD_STI", 51}, Row{L"ModuleName_USD_Combo", 50}, Row{L"DeviceKey", 53}}) {
    const IpmKey* key = FindIpmKeyById(row.id);
    ASSERT_NE(key, nullptr) << row.id;
    EXPECT_EQ(std::wstring(key->key), row.key);
  }
}

}  // namespace
}  // namespace korval::ipm
