// SPDX-License-Identifier: MIT
#include "platform/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korval::platform {
namespace {

using korval::testing::ReadFileBytes;
using korval::testing::TempDir;
using korval::testing::WriteFileBytes;

// The old contents are longer than the new ones on purpose: writing "new" over them in place
// without truncating would leave a visible tail of the old text.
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
  // A listing with the target alone shows that the temporary did not outlive the commit.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}

TEST(ReplacingFileTest, AbandonedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  std::string target = dir.File("out.bin");
  ASSERT_TRUE(WriteFileBytes(target, "old"));
  {
    // The inner scope ends the object's life with no Commit, so the destructor has to discard the
    // temporary before the folder is listed below.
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
  // The umask belongs to the whole process and is pinned so that the expected mode does not depend
  // on who runs the test: 0666 & ~022 = 0644.
  mode_t old_mask = ::umask(022);
  ReplacingFile file;
  ASSERT_TRUE(file.Begin(target));
  ASSERT_TRUE(file.file()->Write("x", 1));
  ASSERT_TRUE(file.Commit());
  ::umask(old_mask);
  struct stat info;
  // lstat looks at the name itself. stat would follow a link that was still there and report the
  // victim, itself a regular file, so the check below would pass wrongly.
  ASSERT_EQ(::lstat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
}

// Records the names of the files created exclusively.
class CreateRecordingEnv : public EnvWrapper {
 public:
  CreateRecordingEnv() : EnvWrapper(Env::Default()) {}
  FileStatus CreateNewWritable(const std::string& path, std::uint32_t mode,
                               std::unique_ptr<WritableFile>* file) override {
    // Recorded before the call is passed on, so an attempt that fails is counted too.
    created.push_back(path);
    return EnvWrapper::CreateNewWritable(path, mode, file);
  }
  std::vector<std::string> created;
};

// The temporary file's name does not grow with the target's, so a target
// name of the file system's longest length still has its sibling.
TEST(ReplacingFileTest, TemporaryNameIsShortAndBesideTheTarget) {
  TempDir dir;
  // 255 bytes is the usual limit for one name on Linux file systems, so a temporary named by
  // adding a suffix to the target would be refused at that length.
  for (std::size_t length : {1u, 200u, 255u}) {
    SCOPED_TRACE("target name of " + std::to_string(length) + " bytes");
    std::string target = dir.File(std::string(length, 't'));
    CreateRecordingEnv env;
    ScopedEnv scoped(&env);
    ReplacingFile file;
    ASSERT_TRUE(file.Begin(target));
    ASSERT_EQ(env.created.size(), 1u);
    const std::string& temporary = env.created[0];
    // rfind with position 0 can match only at the start, which makes this a starts-with check.
    ASSERT_EQ(temporary.rfind(dir.path() + "/", 0), 0u);
    std::string name = temporary.substr(dir.path().size() + 1);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_LE(name.size(), 32u);
    EXPECT_EQ(name[0], '.');
    ASSERT_TRUE(file.file()->Write("x", 1));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileBytes(target), "x");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{std::string(length, 't')});
    // The listing above expects exactly one name, so this target must go before the next length is
    // tried in the same folder.
    ASSERT_EQ(::unlink(target.c_str()), 0);
  }
}

TEST(ReplacingFileTest, MissingFolderFailsWithoutCreatingAnything) {
  TempDir dir;
  ReplacingFile file;
  EXPECT_FALSE(file.Begin(dir.File("missing/out.bin")));
  // Commit after a failed Begin must report failure too, so a caller that checks only Commit still
  // learns of it.
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace korval::platform
