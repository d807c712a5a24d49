// SPDX-License-Identifier: MIT
// Segment-file storage against the real file system: the files' life and
// permissions, a real two-segment image written and read across its
// segment boundary, and storage failures (descriptors, disk space, views).
//
// The two-segment image is tall and one pixel group narrow (4 bytes a
// row), so it needs only its two files' reserved space on disk (about
// 256 MiB, reserved with posix_fallocate, which does not write it) and a
// few pages of memory for the rows it touches.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <korval/result_codes.h>

#include "imagedb/xfer_geometry.h"
#include "imagedb/xfer_image_data.h"
#include "platform/env.h"
#include "support/temp_dir.h"
#include "xfer/segment_fault_env.h"
#include "xfer/xfer_test_support.h"

namespace korval::testing {
namespace {

// 4 grey pixels a row: stride 4, 33554176 rows in segment 0 (the rows that
// fit beside header and palette, raised to a multiple of 32), and 64 rows
// in segment 1.
constexpr KULONG kTallWidth = 4;
constexpr KULONG kLinesPerSegment = 33554176;
constexpr KULONG kTallHeight = kLinesPerSegment + 64;

unsigned char TallPixel(KULONG x, KULONG y) { return static_cast<unsigned char>(y * 7 + x * 61 + (y >> 8)); }

std::vector<unsigned char> TallLines(KULONG first, KULONG count) {
  std::vector<unsigned char> lines(count * kTallWidth);
  for (KULONG j = 0; j < count; ++j) {
    for (KULONG x = 0; x < kTallWidth; ++x) lines[j * kTallWidth + x] = TallPixel(x, first + j);
  }
  return lines;
}

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit normally).
int RunInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SegmentFileTest, HasNoNameOwnerOnlyModeReservedSpaceAndCloseOnExec) {
  TempDir dir;
  XferImageData image;
  ASSERT_EQ(image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, Wide(dir.path()).c_str()), 0u);
  EXPECT_TRUE(dir.Entries().empty());  // removed from the folder at once
  std::vector<OpenSegmentFile> files = OpenSegmentFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string& target = files[0].target;
  EXPECT_EQ(target.compare(0, dir.path().size() + 4, dir.path() + "/~XF"), 0) << target;
  EXPECT_NE(target.find(" (deleted)"), std::string::npos) << target;
  struct stat info;
  ASSERT_EQ(::fstat(files[0].fd, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), 32u * 104 + 1064);
  EXPECT_GE(static_cast<std::uint64_t>(info.st_blocks) * 512, static_cast<std::uint64_t>(info.st_size));
  EXPECT_NE(::fcntl(files[0].fd, F_GETFD) & FD_CLOEXEC, 0);

  image.CloseStorage();
  EXPECT_TRUE(OpenSegmentFiles(dir.path()).empty());
  unsigned char* address = nullptr;
  EXPECT_EQ(image.GetLineAddress(0, 1, &address), IDB_ERR_XFER_MAP);  // no rows per segment any more
}

TEST(SegmentFileTest, GoneWhenTheObjectIsDeletedOrReallocated) {
  TempDir dir;
  {
    XferImageData image;
    ASSERT_EQ(image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, Wide(dir.path()).c_str()), 0u);
    ASSERT_EQ(image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, Wide(dir.path()).c_str()), 0u);
    EXPECT_EQ(OpenSegmentFiles(dir.path()).size(), 1u);  // the first allocation's file was released
    ASSERT_EQ(image.Allocate(101, 10, 8, 1, 0, 300, 0, 1, Wide(dir.path()).c_str()), 0u);
    EXPECT_TRUE(OpenSegmentFiles(dir.path()).empty());
    ASSERT_EQ(image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, Wide(dir.path()).c_str()), 0u);
  }
  EXPECT_TRUE(OpenSegmentFiles(dir.path()).empty());
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(SegmentFileTest, GoneWhenTheProcessIsKilled) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    XferImageData image;
    unsigned char line[104] = {1, 2, 3};
    KULONG result = image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, Wide(dir.path()).c_str());
    if (result == 0) result = image.WriteLines(line, 0, 1, 104);
    char done = result == 0 ? 'y' : 'n';
    if (::write(ready[1], &done, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(done, 'y');
  // The child holds its segment file open with no name in the folder.
  std::string child_fds = "/proc/" + std::to_string(pid) + "/fd";
  std::string listing;
  RunCommand("ls -l " + child_fds, &listing);
  EXPECT_NE(listing.find(dir.path() + "/~XF"), std::string::npos) << listing;
  EXPECT_TRUE(dir.Entries().empty());
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(SegmentFileTest, FolderChoice) {
  TempDir dir;
  XferImageData image;
  EXPECT_EQ(image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, Wide(dir.File("missing")).c_str()), IDB_ERR_XFER_STORAGE);
  EXPECT_EQ(image.GetPropertyValidFlag(), 1);
  // A trailing separator is fine.
  ASSERT_EQ(image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, Wide(dir.path() + "/").c_str()), 0u);
  EXPECT_EQ(OpenSegmentFiles(dir.path()).size(), 1u);
  // Without a folder the system's temporary folder is used.
  const char* old = std::getenv("TMPDIR");
  std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  XferImageData defaulted;
  EXPECT_EQ(defaulted.Allocate(101, 10, 8, 1, 0, 300, 0, 2, nullptr), 0u);
  XferImageData empty_name;
  EXPECT_EQ(empty_name.Allocate(101, 10, 8, 1, 0, 300, 0, 2, L""), 0u);
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(OpenSegmentFiles(dir.path()).size(), 3u);
}

TEST(SegmentStorageFailureTest, OutOfDescriptorsIsAStorageFailure) {
  TempDir dir;
  std::wstring folder = Wide(dir.path());
  int status = RunInChild([&folder] {
    {
      // Once before the descriptors run out, so that a sanitizer's checks
      // of these calls (which need descriptors of their own) are cached.
      XferImageData warm_up;
      if (warm_up.Allocate(101, 10, 8, 1, 0, 300, 0, 2, folder.c_str()) != 0) return 12;
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    limit.rlim_cur = limit.rlim_cur < 512 ? limit.rlim_cur : 512;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 11;
    while (::dup(0) >= 0) {
    }
    XferImageData image;
    KULONG result = image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, folder.c_str());
    return result == IDB_ERR_XFER_STORAGE ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(SegmentStorageFailureTest, NoDiskSpaceIsAStorageFailureNotASignal) {
  TempDir dir;
  std::wstring folder = Wide(dir.path());
  std::string path = dir.path();
  // A file size limit below the segment makes the space reservation fail
  // just as a full disk or quota does.
  int status = RunInChild([&folder, &path] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    limit.rlim_cur = 1 << 20;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
    XferImageData image;
    KULONG result = image.Allocate(1000, 2000, 8, 3, 0, 300, 0, 2, folder.c_str());
    if (result != IDB_ERR_XFER_STORAGE) return 1;
    return OpenSegmentFiles(path).empty() ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(SegmentStorageFailureTest, FirstViewRefusedIsAStorageFailure) {
  TempDir dir;
  SegmentFaultEnv env;
  platform::ScopedEnv scoped(&env);
  env.FailMappings(platform::FileStatus::kIoError);
  XferImageData image;
  EXPECT_EQ(image.Allocate(101, 10, 8, 1, 0, 300, 0, 2, Wide(dir.path()).c_str()), IDB_ERR_XFER_STORAGE);
  env.FailMappings(platform::FileStatus::kOk);
  EXPECT_EQ(image.MapStorage(), 0u);
}

class TallImageTest : public ::testing::Test {
 protected:
  void Allocate(std::uint32_t orientation) {
    ASSERT_EQ(image_.Allocate(kTallWidth, kTallHeight, 8, 1, orientation, 300, 0, 2, Wide(dir_.path()).c_str()),
              0u);
    ASSERT_EQ(OpenSegmentFiles(dir_.path()).size(), 2u);
  }

  TempDir dir_;
  SegmentFaultEnv env_;
  platform::ScopedEnv scoped_{&env_};
  XferImageData image_;
};

// Scan lines `first` to `first + count - 1` are written in batches of 7
// that cross the segment boundary, then read back in one call.
TEST_F(TallImageTest, WritesAndReadsAcrossTheSegmentBoundary) {
  struct {
    std::uint32_t orientation;
    KULONG first;  // scan lines around the boundary for this orientation
  } cases[] = {
      {0, 20},                     // picture row r is storage row H-1-r: rows 0..63 are segment 1
      {3, kLinesPerSegment - 30},  // flipped: scan line y is storage row y
  };
  const KULONG count = 60;
  for (const auto& c : cases) {
    Allocate(c.orientation);
    for (KULONG first = c.first; first < c.first + count; first += 7) {
      KULONG n = std::min<KULONG>(7, c.first + count - first);
      std::vector<unsigned char> lines = TallLines(first, n);
      ASSERT_EQ(image_.WriteLines(lines.data(), first, n, kTallWidth), 0u);
    }
    // Read the picture rows that hold these lines, in one call.
    const bool flipped = c.orientation == 3;
    KULONG first_row = flipped ? kTallHeight - (c.first + count) : c.first;
    std::vector<unsigned char> rows(count * 4);
    unsigned char* header = nullptr;
    ASSERT_EQ(image_.GetHeaderAddress(&header), 0u);  // segment 0 mapped; the read starts in segment 1
    std::uint32_t maps_before = env_.maps();
    ASSERT_EQ(image_.ReadLines(rows.data(), first_row, count, 4), 0u);
    EXPECT_EQ(env_.maps() - maps_before, 2u) << "one view switch per segment";
    for (KULONG i = 0; i < count; ++i) {
      KULONG y = flipped ? c.first + count - 1 - i : c.first + i;
      for (KULONG x = 0; x < kTallWidth; ++x) {
        KULONG column = flipped ? kTallWidth - 1 - x : x;
        ASSERT_EQ(rows[i * 4 + column], TallPixel(x, y)) << "code " << c.orientation << " line " << y;
      }
    }
    // Rows next to the written ones stay zero.
    unsigned char outside[4] = {9, 9, 9, 9};
    ASSERT_EQ(image_.ReadLines(outside, first_row + count, 1, 4), 0u);
    EXPECT_EQ(outside[0] | outside[1] | outside[2] | outside[3], 0);
  }
}

TEST_F(TallImageTest, RefusedViewsFailTheAccessAndLeaveNoViewMapped) {
  Allocate(0);
  std::vector<unsigned char> line = TallLines(100, 1);  // picture row 100: segment 0
  ASSERT_EQ(image_.WriteLines(line.data(), 100, 1, 4), 0u);
  unsigned char* address = nullptr;

  env_.FailMappings(platform::FileStatus::kNoMemory);
  EXPECT_EQ(image_.GetLineAddress(0, 1, &address), IDB_ERR_XFER_STORAGE);  // segment 1
  EXPECT_EQ(address, nullptr);
  // The failed switch unmapped segment 0 too.
  EXPECT_EQ(image_.GetLineAddress(100, 1, &address), IDB_ERR_XFER_STORAGE);
  env_.FailMappings(platform::FileStatus::kIoError);
  EXPECT_EQ(image_.GetLineAddress(0, 1, &address), IDB_ERR_XFER_MAP);

  env_.FailMappings(platform::FileStatus::kOk);
  unsigned char row[4] = {};
  ASSERT_EQ(image_.ReadLines(row, 100, 1, 4), 0u);
  EXPECT_EQ(std::vector<unsigned char>(row, row + 4), line);
}

TEST_F(TallImageTest, ACreationFailureKeepsTheSegmentsMadeUntilClosed) {
  env_.FailCreation(2, platform::FileStatus::kNoSpace);
  EXPECT_EQ(image_.Allocate(kTallWidth, kTallHeight, 8, 1, 0, 300, 0, 2, Wide(dir_.path()).c_str()),
            IDB_ERR_XFER_STORAGE);
  EXPECT_EQ(OpenSegmentFiles(dir_.path()).size(), 1u);
  unsigned char* address = nullptr;
  EXPECT_EQ(image_.GetLineAddress(0, 1, &address), IDB_ERR_XFER_MAP);  // segment 1 was never made
  image_.CloseStorage();
  EXPECT_TRUE(OpenSegmentFiles(dir_.path()).empty());
  EXPECT_EQ(image_.GetPropertyValidFlag(), 1);
}

}  // namespace
}  // namespace korval::testing
