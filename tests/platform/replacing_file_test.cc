#include "platform/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace korval::platform {
namespace {

using korval::testing::ReadFileBytes;
using korval::testing::TempDir;
using korval::testing::WriteFileBytes;

TEST(ReplacingFileTest, CommitReplacesTheTargetWithTheNewBytesOnly) {
  TempDir dir;
  std::string target = dir.File("out.bin");
  ASSERT_TRUE(WriteFileBytes(target, "old contents that are longer"));
  ReplacingFile file;
  ASSERT_TRUE(file.Begin(target));
  ASSERT_TRUE(file.file()->Write("new", 3));
  EXPECT_EQ(ReadFileBytes(target), "old contents that are longer");  // untouched until commit
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}

TEST(ReplacingFileTest, AbandonedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  std::string target = dir.File("out.bin");
  ASSERT_TRUE(WriteFileBytes(target, "old"));
  {
    ReplacingFile file;
    ASSERT_TRUE(file.Begin(target));
    ASSERT_TRUE(file.file()->Write("partial", 7));
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}

TEST(ReplacingFileTest, NewFileGetsPlainCreatePermissionsAndReplacesALink) {
  TempDir dir;
  std::string victim = dir.File("victim");
  ASSERT_TRUE(WriteFileBytes(victim, "keep me"));
  std::string target = dir.File("link");
  ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
  mode_t old_mask = ::umask(022);
  ReplacingFile file;
  ASSERT_TRUE(file.Begin(target));
  ASSERT_TRUE(file.file()->Write("x", 1));
  ASSERT_TRUE(file.Commit());
  ::umask(old_mask);
  struct stat info;
  ASSERT_EQ(::lstat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
}

TEST(ReplacingFileTest, MissingFolderFailsWithoutCreatingAnything) {
  TempDir dir;
  ReplacingFile file;
  EXPECT_FALSE(file.Begin(dir.File("missing/out.bin")));
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace korval::platform
