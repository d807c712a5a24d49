// SPDX-License-Identifier: MIT
// The operating system's cause of a failed save, load or segment file
// reaches the caller in errno, through every clean-up and the host's
// message-box callback; a failure of the library's own leaves errno 0.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "imagedb/image_db_testing.h"
#include "ipm/ipm_test_util.h"
#include "support/temp_dir.h"

namespace {

using korval::testing::NewImageDB;
using korval::testing::TempDir;
using korval::testing::Wide;
using korval::testing::WriteFileBytes;

// A message-box callback that changes errno, as a host's dialog would.
int ClobberingProc(KULONG /*code*/) {
  errno = EINVAL;
  return 1;
}

// One row of the table. `name` becomes part of the GoogleTest test name, so it must be unique and
// hold only letters, digits and underscores.
struct Call {
  const char* name;
  // Runs the call against `db` with files in `dir`; returns its result.
  std::function<KULONG(ImageDB& db, const TempDir& dir)> run;
  KULONG result;
  int cause;  // errno after the call
};

// A complete 4 x 2 grey transfer image as the current one.
void QueueOnePage(ImageDB& db) {
  // The folder parameter takes a writable `wchar_t*`, so an empty string's own buffer is passed
  // instead of a literal.
  std::wstring none;
  ASSERT_EQ(db.AllocateScanImageData(4, 2, 8, 1, 0, 100, 0, 0, 1, none.data()), 0u);
  unsigned char lines[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Two lines of 4 bytes use up the 8 bytes above. The page must be marked complete before it is
  // taken from the queue as the transfer image.
  ASSERT_EQ(db.WriteScanImageData(lines, 0, 2, 4), 0u);
  ASSERT_EQ(db.SetEnableReadXferData(), 0u);
  ASSERT_EQ(db.SetXferImageFromDataQueue(), 0u);
}

void FillCoreImage(ImageDB& db) {
  // 4 x 2 pixels of one 8-bit sample make 8 bytes, which is what the write below supplies.
  CORE_IMAGE_PROPERTY property{100, 100, 4, 2, 0, 0, 1, 8};
  ASSERT_EQ(db.SetCoreImageProperty(property), 0u);
  unsigned char bytes[8] = {};
  ASSERT_EQ(db.WriteCoreImageBuffer(bytes, 0, 8), 0u);
}

// The page is made ready first, so that the file is the one thing left that can fail.
KULONG SaveXfer(ImageDB& db, const std::string& path) {
  QueueOnePage(db);
  return db.SaveXferImageData(Wide(path).c_str());
}

KULONG SaveCore(ImageDB& db, const std::string& path) {
  FillCoreImage(db);
  return db.SaveCoreImageData(Wide(path).c_str());
}

KULONG AllocateSegments(ImageDB& db, const std::string& folder) {
  // The call wants a writable folder string, and this local copy outlives it. Storage kind 2 asks
  // for segment files, so the folder is used during allocation.
  std::wstring wide = Wide(folder);
  return db.AllocateScanImageData(64, 64, 8, 1, 0, 100, 1, 0, 2, wide.data());
}

const Call kCalls[] = {
    {"SaveXferIntoMissingFolder", [](ImageDB& db, const TempDir& dir) { return SaveXfer(db, dir.File("no/page.bmp")); },
     IDB_ERR_XFER_SAVE, ENOENT},
    {"SaveXferUnderAFile",
     [](ImageDB& db, const TempDir& dir) {
       // A plain file stands where the path needs a folder, which the system reports as ENOTDIR
       // and not ENOENT.
       WriteFileBytes(dir.File("file"), "x");
       return SaveXfer(db, dir.File("file/page.bmp"));
     },
     IDB_ERR_XFER_SAVE, ENOTDIR},
    {"SaveXferWhileBlocked",
     [](ImageDB& db, const TempDir& dir) {
       // The page has to be queued before the cancel, because allocating is itself refused once
       // the gate is shut.
       QueueOnePage(db);
       db.SetCancelFlag();
       // A stale cause is planted after the setup. The expected 0 then shows that the refused call
       // cleared errno and did not just leave it alone.
       errno = EIO;
       return db.SaveXferImageData(Wide(dir.File("page.bmp")).c_str());
     },
     IDB_ERR_BLOCKED, 0},
    {"SaveCoreIntoMissingFolder", [](ImageDB& db, const TempDir& dir) { return SaveCore(db, dir.File("no/core.tif")); },
     IDB_ERR_CORE_SAVE, ENOENT},
    {"LoadCoreFromFolder", [](ImageDB& db, const TempDir& dir) { return db.LoadCoreImageData(Wide(dir.path()).c_str()); },
     IDB_ERR_CORE_LOAD, EISDIR},
    {"LoadCoreMissing",
     [](ImageDB& db, const TempDir& dir) { return db.LoadCoreImageData(Wide(dir.File("none.tif")).c_str()); },
     IDB_ERR_CORE_FILE_MISSING, ENOENT},
    {"LoadCoreMalformed",
     [](ImageDB& db, const TempDir& dir) {
       // The file exists and can be read, so the system has nothing to report. The failure is the
       // library's own finding, and the planted EIO must be gone.
       WriteFileBytes(dir.File("bad.tif"), "no TIFF at all");
       errno = EIO;
       return db.LoadCoreImageData(Wide(dir.File("bad.tif")).c_str());
     },
     IDB_ERR_CORE_LOAD, 0},
    {"SegmentsInMissingFolder", [](ImageDB& db, const TempDir& dir) { return AllocateSegments(db, dir.File("no")); },
     IDB_ERR_XFER_STORAGE, ENOENT},
};

class FileErrnoTest : public ::testing::TestWithParam<Call> {};

TEST_P(FileErrnoTest, CauseIsInErrnoOnReturn) {
  const Call& call = GetParam();
  TempDir dir;
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  // Each reported failure now sets errno to EINVAL. No row expects EINVAL, so a cause lost to the
  // callback shows up as a mismatch.
  db->SetMessageBoxProc(ClobberingProc);
  errno = 0;
  KULONG result = call.run(*db, dir);
  // errno is copied at once, before the assertions and their output can change it.
  int cause = errno;
  EXPECT_EQ(result, call.result);
  EXPECT_EQ(cause, call.cause) << std::strerror(cause);
  db->SetMessageBoxProc(nullptr);
  db->CloseAllXferImageData();
}

INSTANTIATE_TEST_SUITE_P(Cases, FileErrnoTest, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<Call>& test) { return std::string(test.param.name); });

TEST(IpmFileErrnoTest, CauseOfAFileThatCannotBeReadIsInErrno) {
  TempDir dir;
  // A folder with the name of a parameter file exists but cannot be read as one, which gives
  // EISDIR.
  ASSERT_EQ(::mkdir(dir.File("folder.ipm").c_str(), 0700), 0);
  ASSERT_TRUE(korval::ipm::testing::WriteStored(dir.File("good.ipm"), "[DeviceSpec]\r\nProductId=T_UINT_:12\r\n"));
  struct Case {
    const wchar_t* name;
    KULONG result;
    int cause;
  };
  const Case cases[] = {
      {L"missing.ipm", PDB_ERR_IPM_FILE, ENOENT},
      {L"folder.ipm", PDB_ERR_IPM_FILE, EISDIR},
      {L"good.ipm", PDB_ERR_COPY, 0},  // most keys missing: the library's own finding
  };
  for (const Case& c : cases) {
    ParamDB db;
    ASSERT_EQ(db.Initialize(), 0u);
    // The rows give bare file names. The anchor inside `dir` ties them to the entries made above.
    ASSERT_EQ(korval::ipm::testing::SetAnchor(db, dir.File("driver.so")), 0u);
    // The stale EIO must be replaced by the real cause or, for good.ipm, cleared to 0.
    errno = EIO;
    EXPECT_EQ(db.SetParametersFromIPM(c.name), c.result);
    EXPECT_EQ(errno, c.cause) << std::strerror(errno);
  }
}

}  // namespace
