// SPDX-License-Identifier: MIT
// I/O faults under the saves and the temporary storage: a device that
// fills up part way, a close that reports a lost write, a real device or
// FIFO at the target, a real read-only folder, a missing folder, names at
// the file system's length limit, and segment storage or a device
// specification load with an unwritable temporary folder. Each save fails with its own code, leaves no file of
// its own behind, keeps an older file at the target as it was, and leaves
// the image as it was, so that the same save works once the fault is gone.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <korval/core_image_data.h>
#include <korval/image_db.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "platform/env.h"
#include "support/file_fault_env.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

using platform::FileStatus;

// A folder that no process may create files in, root included: mode 0555
// and, where the file system allows it, the immutable flag (root passes
// permission bits but not that flag). Empty when neither holds.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    if (::mkdir(path.c_str(), 0755) != 0) return;
    ::chmod(path.c_str(), 0555);
    if (!Writable()) return;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      ::close(fd);
    }
  }
  ~ReadOnlyFolder() {
    if (immutable_) {
      int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
    ::chmod(path_.c_str(), 0755);
  }
  // Whether files can still be made in it (then it is no use).
  bool Writable() const {
    std::string probe = path_ + "/probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool immutable_ = false;
};

const CORE_IMAGE_PROPERTY kGrey{300, 300, 100, 50, 0, 0, 1, 8};

// The two saves under test, each with the image it saves.
struct Saver {
  const char* name;
  KULONG failure;  // the code a failed write or create gives
  // Prepares a complete image; its file is `bytes` bytes long.
  std::function<void(ImageDB&, const std::wstring& folder)> prepare;
  std::function<KULONG(ImageDB&, const std::wstring& path)> save;
  std::uint64_t bytes;
};

void PrepareCore(ImageDB& db, const std::wstring&) {
  ASSERT_EQ(db.SetCoreImageProperty(kGrey), 0u);
  std::vector<unsigned char> data(5000, 0x42);
  ASSERT_EQ(db.WriteCoreImageBuffer(data.data(), 0, 5000), 0u);
}

void PrepareXfer(ImageDB& db, const std::wstring& folder) {
  ASSERT_EQ(db.AllocateScanImageData(100, 10, 8, 3, 0, 300, 0, 1, 1, const_cast<wchar_t*>(folder.c_str())), 0u);
  std::vector<unsigned char> lines(300 * 10, 0x17);
  ASSERT_EQ(db.WriteScanImageData(lines.data(), 0, 10, 300), 0u);
  ASSERT_EQ(db.SetEnableReadXferData(), 0u);
  ASSERT_EQ(db.SetXferImageFromDataQueue(), 0u);
}

const Saver kSavers[] = {
    {"CoreImageTiff", IDB_ERR_CORE_SAVE, PrepareCore,
     [](ImageDB& db, const std::wstring& path) { return db.SaveCoreImageData(path.c_str()); }, 186 + 5000},
    {"XferImageBmp", IDB_ERR_XFER_SAVE, PrepareXfer,
     [](ImageDB& db, const std::wstring& path) { return db.SaveXferImageData(path.c_str()); }, 54 + 3000},
};

class SaveFaultTest : public ::testing::TestWithParam<Saver> {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_->Initialize(), 0u);
    db_->ResetPageInfo();
    GetParam().prepare(*db_, Wide(dir_.path()));
  }
  // The failed save stored its code; the image must still save once the
  // fault is gone, and the old file must be untouched until then.
  void ExpectSavesAfterwards(const std::string& target) {
    EXPECT_EQ(db_->GetErrorMessage(), GetParam().failure);
    db_->ResetErrorMessage();
    ASSERT_EQ(GetParam().save(*db_, Wide(target)), 0u);
    EXPECT_EQ(ReadFileBytes(target).size(), GetParam().bytes);
  }

  TempDir dir_;
  std::unique_ptr<ImageDB> db_ = std::make_unique<ImageDB>();
};

std::string SaverName(const ::testing::TestParamInfo<Saver>& info) { return info.param.name; }

TEST_P(SaveFaultTest, DeviceFullAtEveryStageKeepsTheOldFile) {
  const std::string target = dir_.File("image.out");
  // Nothing fits, the header does not fit, the header fits but the data
  // does not, and all but the last byte fit.
  for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{54}, std::uint64_t{186},
                               GetParam().bytes / 2, GetParam().bytes - 1}) {
    SCOPED_TRACE("bytes that fit: " + std::to_string(budget));
    ASSERT_TRUE(WriteFileBytes(target, "older file"));
    FileFaultEnv env;
    {
      platform::ScopedEnv scoped(&env);
      env.FailWritesAfter(budget);
      EXPECT_EQ(GetParam().save(*db_, Wide(target)), GetParam().failure);
    }
    EXPECT_EQ(env.failed_writes(), 1u);
    EXPECT_EQ(ReadFileBytes(target), "older file");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"image.out"});  // no temporary file left
    ExpectSavesAfterwards(target);
  }
}

TEST_P(SaveFaultTest, LostWriteAtCloseKeepsNoFile) {
  const std::string target = dir_.File("image.out");
  FileFaultEnv env;
  {
    platform::ScopedEnv scoped(&env);
    env.FailClose(true);
    EXPECT_EQ(GetParam().save(*db_, Wide(target)), GetParam().failure);
  }
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
  ExpectSavesAfterwards(target);
}

TEST_P(SaveFaultTest, NoFileCanBeCreated) {
  const std::string target = dir_.File("image.out");
  for (FileStatus status : {FileStatus::kNoSpace, FileStatus::kNoHandles, FileStatus::kIoError}) {
    FileFaultEnv env;
    {
      platform::ScopedEnv scoped(&env);
      env.FailCreate(status);
      EXPECT_EQ(GetParam().save(*db_, Wide(target)), GetParam().failure);
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
    ExpectSavesAfterwards(target);
    ASSERT_EQ(::unlink(target.c_str()), 0);
  }
}

// A device at the target is written into or refused, never replaced: our
// saves write beside the target and rename, which would put a regular file
// where the device node was. Here the node is a copy of /dev/full (or, for
// a process that may not make device nodes, a FIFO) in the test's folder.
TEST_P(SaveFaultTest, FullDeviceAtTheTargetIsNotReplaced) {
  const std::string target = dir_.File("full");
  const bool device = ::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
  if (!device) {
    ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
  }
  EXPECT_EQ(GetParam().save(*db_, Wide(target)), GetParam().failure);
  struct stat info;
  ASSERT_EQ(::lstat(target.c_str(), &info), 0);
  EXPECT_TRUE(device ? S_ISCHR(info.st_mode) : S_ISFIFO(info.st_mode)) << "the node was replaced";
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"full"});
  EXPECT_EQ(db_->GetErrorMessage(), GetParam().failure);
}

TEST_P(SaveFaultTest, FolderAtTheTargetIsNotReplaced) {
  const std::string target = dir_.File("folder");
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  EXPECT_EQ(GetParam().save(*db_, Wide(target)), GetParam().failure);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"folder"});
}

TEST_P(SaveFaultTest, ReadOnlyFolder) {
  ReadOnlyFolder folder(dir_.File("read-only"));
  if (folder.Writable()) GTEST_SKIP() << "no folder here refuses this process";
  EXPECT_EQ(GetParam().save(*db_, Wide(folder.path() + "/image.out")), GetParam().failure);
  EXPECT_FALSE(folder.Writable());
  EXPECT_EQ(EntriesOf(folder.path()), std::vector<std::string>{});
  ExpectSavesAfterwards(dir_.File("image.out"));
}

TEST_P(SaveFaultTest, MissingFolder) {
  EXPECT_EQ(GetParam().save(*db_, Wide(dir_.File("missing/image.out"))), GetParam().failure);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
  ExpectSavesAfterwards(dir_.File("image.out"));
}

// Every name the file system takes can be saved to, new or over an older
// file: the temporary file beside the target has a short name of its own,
// so a name at the limit of 255 bytes leaves room for nothing more.
TEST_P(SaveFaultTest, NamesUpToTheFileSystemLimitSave) {
  if (::pathconf(dir_.path().c_str(), _PC_NAME_MAX) != 255) GTEST_SKIP() << "names here are not limited to 255 bytes";
  for (std::size_t length : {200u, 234u, 250u, 255u}) {
    SCOPED_TRACE("name of " + std::to_string(length) + " bytes");
    const std::string name = std::string(length - 4, 'n') + ".out";
    const std::string target = dir_.File(name);
    ASSERT_EQ(GetParam().save(*db_, Wide(target)), 0u);
    EXPECT_EQ(ReadFileBytes(target).size(), GetParam().bytes);
    ASSERT_TRUE(WriteFileBytes(target, "older file"));
    ASSERT_EQ(GetParam().save(*db_, Wide(target)), 0u);
    EXPECT_EQ(ReadFileBytes(target).size(), GetParam().bytes);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{name});
    EXPECT_EQ(db_->GetErrorMessage(), 0u);
    ASSERT_EQ(::unlink(target.c_str()), 0);
  }
}

// One byte past the limit is a name no file can have: the save fails with
// its code and leaves nothing behind.
TEST_P(SaveFaultTest, NameLongerThanTheFileSystemLimitIsRefused) {
  if (::pathconf(dir_.path().c_str(), _PC_NAME_MAX) != 255) GTEST_SKIP() << "names here are not limited to 255 bytes";
  EXPECT_EQ(GetParam().save(*db_, Wide(dir_.File(std::string(256, 'n')))), GetParam().failure);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
  ExpectSavesAfterwards(dir_.File(std::string(255, 'n')));
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFaultTest, ::testing::ValuesIn(kSavers), SaverName);

// --- Temporary storage -----------------------------------------------------------

class TemporaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_->Initialize(), 0u);
    db_->ResetPageInfo();
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr) saved_tmpdir_ = tmpdir;
    had_tmpdir_ = tmpdir != nullptr;
  }
  void TearDown() override {
    if (had_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  KULONG AllocateSegments(const wchar_t* folder) {
    return db_->AllocateScanImageData(64, 16, 8, 1, 0, 300, 0, 1, 2, const_cast<wchar_t*>(folder));
  }
  // After a failed allocation: the failure is stored, the image is given
  // up, and memory storage still works.
  void ExpectRecovers() {
    EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_XFER_STORAGE);
    db_->DeleteScanImageData();
    db_->ResetErrorMessage();
    EXPECT_EQ(db_->AllocateScanImageData(64, 16, 8, 1, 0, 300, 0, 1, 1, nullptr), 0u);
  }

  TempDir dir_;
  std::unique_ptr<ImageDB> db_ = std::make_unique<ImageDB>();
  std::string saved_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST_F(TemporaryFolderTest, SegmentsInAReadOnlyFolder) {
  ReadOnlyFolder folder(dir_.File("read-only"));
  if (folder.Writable()) GTEST_SKIP() << "no folder here refuses this process";
  EXPECT_EQ(AllocateSegments(Wide(folder.path()).c_str()), IDB_ERR_XFER_STORAGE);
  EXPECT_EQ(EntriesOf(folder.path()), std::vector<std::string>{});
  ExpectRecovers();
}

TEST_F(TemporaryFolderTest, SegmentsInTheSystemFolderWhenItIsReadOnly) {
  ReadOnlyFolder folder(dir_.File("read-only"));
  if (folder.Writable()) GTEST_SKIP() << "no folder here refuses this process";
  ::setenv("TMPDIR", folder.path().c_str(), 1);
  EXPECT_EQ(AllocateSegments(nullptr), IDB_ERR_XFER_STORAGE);
  ExpectRecovers();
}

TEST_F(TemporaryFolderTest, SegmentsInAMissingFolder) {
  EXPECT_EQ(AllocateSegments(Wide(dir_.File("missing")).c_str()), IDB_ERR_XFER_STORAGE);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{});
  ExpectRecovers();
}

TEST_F(TemporaryFolderTest, SegmentsOnAFullDevice) {
  for (FileStatus status : {FileStatus::kNoSpace, FileStatus::kNoHandles, FileStatus::kIoError}) {
    FileFaultEnv env;
    {
      platform::ScopedEnv scoped(&env);
      env.FailSegments(status);
      EXPECT_EQ(AllocateSegments(Wide(dir_.path()).c_str()), IDB_ERR_XFER_STORAGE);
    }
    ExpectRecovers();
    ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
    db_->CloseAllXferImageData();
  }
}

// The device specification is descrambled in memory: a temporary folder
// that cannot be written, or no file that can be created at all, makes no
// difference to the load.
TEST_F(TemporaryFolderTest, DeviceSpecificationNeedsNoTemporaryFile) {
  std::string text = ReadFileBytes(KORVAL_EXAMPLE_DEVICE_INI);
  ASSERT_FALSE(text.empty());
  for (char& c : text) c = static_cast<char>(~static_cast<unsigned char>(c));
  ASSERT_TRUE(WriteFileBytes(dir_.File("model.ipm"), text));
  ReadOnlyFolder folder(dir_.File("read-only"));
  ::setenv("TMPDIR", folder.path().c_str(), 1);
  FileFaultEnv env;
  env.FailCreate(FileStatus::kIoError);
  env.FailSegments(FileStatus::kIoError);
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  std::wstring anchor = Wide(dir_.File("driver.so"));
  ASSERT_EQ(db.SetParam(55, anchor.c_str(), static_cast<int>(anchor.size() + 1)), 0u);
  {
    platform::ScopedEnv scoped(&env);
    EXPECT_EQ(db.SetParametersFromIPM(L"model.ipm"), 0u);
  }
  EXPECT_EQ(env.creates(), 0u);
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"model.ipm", "read-only"}));
  EXPECT_EQ(EntriesOf(folder.path()), std::vector<std::string>{});
}

// A read error part way through the stored file is no end of file: the
// load fails and stores nothing.
TEST_F(TemporaryFolderTest, DeviceSpecificationReadErrorStoresNothing) {
  std::string text = ReadFileBytes(KORVAL_EXAMPLE_DEVICE_INI);
  for (char& c : text) c = static_cast<char>(~static_cast<unsigned char>(c));
  ASSERT_TRUE(WriteFileBytes(dir_.File("model.ipm"), text));
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  std::wstring anchor = Wide(dir_.File("driver.so"));
  ASSERT_EQ(db.SetParam(55, anchor.c_str(), static_cast<int>(anchor.size() + 1)), 0u);
  for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{text.size() - 1}}) {
    FileFaultEnv env;
    env.FailReadsAfter(budget);
    platform::ScopedEnv scoped(&env);
    EXPECT_EQ(db.SetParametersFromIPM(L"model.ipm"), PDB_ERR_IPM_FILE);
    for (unsigned short id = 0; id < 145; ++id) {
      if (id != 55) {
        EXPECT_EQ(db.GetType(id), PDB_NONE) << "parameter " << id;
      }
    }
  }
}

}  // namespace
}  // namespace korval::testing
