// SPDX-License-Identifier: MIT
// Construction, Initialize and what Initialize leaves alone.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <cstring>

#include "imagedb/image_db_testing.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

// Follows an image database from construction through first and repeated Initialize calls to
// destruction. Each test builds its own database, moves some state away from its start values and
// reads it back through the public calls to see what Initialize resets, keeps or frees. Expected
// failures are followed by ResetErrorMessage, because a stored error would otherwise carry over
// into later checks. The allocation cases swap in a failing allocator around Initialize alone, and
// the release tests depend on AddressSanitizer to notice leaks and double deletes.
constexpr KULONG kRingBytes = 30000000;
// The size both rings get when the larger allocation is refused and the smaller one succeeds.
constexpr KULONG kSmallRingBytes = 10000000;

TEST(ImageDBLifeTest, RingsHaveNoStorageUntilInitialize) {
  auto db = NewImageDB();
  unsigned char byte = 0;
  // The same one-byte write is repeated after Initialize, where it must succeed, so the missing
  // storage is what makes it fail here.
  EXPECT_EQ(db->WriteRingBuffer(1, &byte, 1), IDB_ERR_RING_SIZE);
  db->ResetErrorMessage();
  EXPECT_EQ(db->ReadRingBuffer(2, &byte, 1, nullptr), IDB_ERR_RING_SIZE);
  db->ResetErrorMessage();

  ASSERT_EQ(db->Initialize(), 0u);
  for (unsigned char ring : {1, 2}) {
    KULONG size = 0;
    EXPECT_EQ(db->GetRingBufferSize(ring, &size), 0u);
    EXPECT_EQ(size, kRingBytes);
  }
  EXPECT_EQ(db->WriteRingBuffer(1, &byte, 1), 0u);
}

TEST(ImageDBLifeTest, ConstructionGivesTheStartValues) {
  auto db = NewImageDB();
  // Starting from -1 proves that the zeros below were written by GetPageInfo and are not left over
  // from the initializer.
  IDB_PAGE_INFO pages{-1, -1, -1};
  db->GetPageInfo(&pages);
  EXPECT_EQ(pages.TotalPage, 0);
  EXPECT_EQ(pages.XferPage, 0);
  EXPECT_EQ(pages.ScanPage, 0);
  unsigned char number = 0;
  EXPECT_EQ(db->GetCurrentCoreImageData(&number), 0u);
  EXPECT_EQ(number, 1);
  std::uint32_t value = 0;
  EXPECT_EQ(db->GetImageStat(16, &value, 4, 0), 0u);
  EXPECT_EQ(value, 100u);
  // Twelve bytes are three 32-bit values, so a single call checks three start values.
  std::uint32_t scan[3] = {};
  EXPECT_EQ(db->GetScanStat(6, scan, 12), 0u);
  EXPECT_EQ(scan[0], 1u);
  EXPECT_EQ(scan[1], 5u);
  EXPECT_EQ(scan[2], 3u);
  EXPECT_EQ(db->GetCropDataSize(), 0);
  EXPECT_EQ(db->IsBlockOut(), 0);
}

TEST(ImageDBLifeTest, InitializePutsTheSharedStateBack) {
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  // The log is static and outlives a single database, so it is cleared before the count at the end
  // of the test can mean anything.
  CallbackLog::Reset();
  db->SetMessageBoxProc(&CallbackLog::Proc);
  // From here on each call moves one piece of state away from its start value; otherwise the
  // checks after the second Initialize would pass even if it reset nothing.
  ASSERT_EQ(db->SetCurrentCoreImageData(2), 0u);
  std::uint32_t value = 55;
  ASSERT_EQ(db->SetImageStat(14, &value, 4, 0), 0u);
  unsigned char block[64] = {9};
  ASSERT_EQ(db->SetImageStat(10, block, 64, 0), 0u);
  ASSERT_EQ(db->SetScanStat(9, &value, 4), 0u);
  ASSERT_EQ(db->PushBackCropData(UIP_CropData{{1}}), 0u);
  ASSERT_EQ(db->SetThreadFlag(4, 1), 0u);
  db->SetPageInfo(IDB_PAGE_INFO{4, 3, 2});
  ASSERT_EQ(db->SetProcessedLineInfo(PROCESS_LINE_INFO{10, 20}), 0u);
  ASSERT_EQ(db->SetXferLineInfo(PROCESS_LINE_INFO{3, 4}), 0u);
  // The cancel comes last so that the setters asserted above run on a database that is not
  // blocked.
  db->SetCancelFlag();

  ASSERT_EQ(db->Initialize(), 0u);

  EXPECT_EQ(db->IsBlockOut(), 0);
  unsigned char number = 0;
  ASSERT_EQ(db->GetCurrentCoreImageData(&number), 0u);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(db->GetImageStat(14, &value, 4, 0), 0u);
  EXPECT_EQ(value, 100u);
  EXPECT_EQ(db->GetImageStat(10, block, 64, 0), IDB_ERR_IMAGE_STAT_ARG);  // freed
  db->ResetErrorMessage();
  ASSERT_EQ(db->GetScanStat(6, block, 12), 0u);
  std::uint32_t s1 = 0;
  // The block is a byte array, so the first of the three values is copied out instead of being
  // read through a cast pointer.
  std::memcpy(&s1, block, 4);
  EXPECT_EQ(s1, 1u);
  EXPECT_EQ(db->GetCropDataSize(), 0);
  EXPECT_EQ(db->WaitThreadFlag(0), 0u);
  IDB_PAGE_INFO pages{-1, -1, -1};
  db->GetPageInfo(&pages);
  EXPECT_EQ(pages.TotalPage, 0);
  EXPECT_EQ(pages.XferPage, 0);
  EXPECT_EQ(pages.ScanPage, 0);
  // The line information stays.
  PROGRESS_INFO progress{};
  ASSERT_EQ(db->GetProgressInfo(&progress), 0u);
  // 20 and 4 are the second values of the {10, 20} and {3, 4} pairs stored before Initialize.
  EXPECT_EQ(progress.ProcessedValue2, 20u);
  EXPECT_EQ(progress.XferValue2, 4u);
  // The callback is gone.
  db->SetErrorMessage(IDB_ERR_CROP_INDEX);
  // The count runs from the Reset above, so zero also covers the failing GetImageStat call after
  // Initialize.
  EXPECT_EQ(CallbackLog::calls(), 0);
}

TEST(ImageDBLifeTest, InitializeKeepsTheCoreImagesAndTheirTerminateFlags) {
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  CORE_IMAGE_PROPERTY property{600, 600, 3, 2, 7, 8, 3, 8};
  ASSERT_EQ(db->SetCoreImageProperty(property), 0u);
  unsigned char pixels[18];
  // The values run from 0 to 51 without repeating, so a shifted or partial copy cannot compare
  // equal.
  for (int i = 0; i < 18; ++i) pixels[i] = static_cast<unsigned char>(i * 3);
  ASSERT_EQ(db->WriteCoreImageBuffer(pixels, 0, 18), 0u);
  // Storing an error before Initialize is what leaves the core image blocked for the first read
  // below.
  db->SetErrorMessage(IDB_ERR_CORE_TIMEOUT);

  ASSERT_EQ(db->Initialize(), 0u);
  EXPECT_EQ(db->IsBlockOut(), 0);
  EXPECT_EQ(db->CheckCoreImageBuffer(), 0);  // still complete
  CORE_IMAGE_PROPERTY kept{};
  ASSERT_EQ(db->GetCoreImageProperty(&kept), 0u);
  EXPECT_EQ(kept.Reserved1, 7u);
  // The core image's terminate flag outlives Initialize; rings work at once.
  unsigned char copy[18] = {};
  EXPECT_EQ(db->ReadCoreImageBuffer(copy, 0, 18), IDB_ERR_BLOCKED);
  db->ResetErrorMessage();
  EXPECT_EQ(db->WriteRingBuffer(2, pixels, 18), 0u);
  // After the reset the same read succeeds and returns the bytes written before Initialize, so the
  // earlier refusal did not cost any data.
  ASSERT_EQ(db->ReadCoreImageBuffer(copy, 0, 18), 0u);
  EXPECT_EQ(std::memcmp(copy, pixels, 18), 0);
}

struct RingAllocCase {
  const char* name;
  // Smallest request that is refused: 30000000 stops the large ring but lets the 10000000 fallback
  // through, while 10000000 stops both.
  std::size_t fail_at_least;
  // Expected both as the return value of Initialize and as the stored error, so a successful
  // fallback must store nothing.
  KULONG expected;
  KULONG ring_size;
};

class RingAllocTest : public ::testing::TestWithParam<RingAllocCase> {};

TEST_P(RingAllocTest, InitializeFallsBackOrFailsAndStoresTheFailure) {
  const RingAllocCase& c = GetParam();
  // Created before the failing allocator is installed, so the limit applies to Initialize and not
  // to construction.
  auto db = NewImageDB();
  FailingAllocEnv alloc;
  alloc.FailAtLeast(c.fail_at_least);
  KULONG result;
  {
    // The inner block ends the replacement before the ring sizes are queried.
    platform::ScopedEnv env(&alloc);
    result = db->Initialize();
  }
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(db->GetErrorMessage(), c.expected);
  db->ResetErrorMessage();
  for (unsigned char ring : {1, 2}) {
    // Starts at 1 so that the 0 expected when both sizes are refused has to come from the call.
    KULONG size = 1;
    ASSERT_EQ(db->GetRingBufferSize(ring, &size), 0u);
    EXPECT_EQ(size, c.ring_size) << "ring " << int{ring};
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RingAllocTest,
                         ::testing::Values(RingAllocCase{"LargeRefused", kRingBytes, 0, kSmallRingBytes},
                                           RingAllocCase{"BothRefused", kSmallRingBytes, IDB_ERR_RING_ALLOC, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ImageDBLifeTest, InitializeDeletesEveryQueuedAndCurrentImageOnce) {
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  db->ResetPageInfo();
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(db->AllocateScanImageData(8, 4, 8, 1, 0, 300, 0, 1, 1, nullptr), 0u);
    // The third page is never completed, so it stays the current scan image while the first two go
    // to the queue.
    if (page < 2) {
      ASSERT_EQ(db->SetEnableReadXferData(), 0u);
    }
  }
  // The first image is also the current transfer image, the third also the
  // current scan image.
  int valid = 0;
  // Besides reporting, this query takes the first completed image as the current transfer image,
  // so Initialize meets images in all three places.
  ASSERT_EQ(db->IsEnableGetXferProperty(&valid), 0u);
  ASSERT_EQ(valid, 1);

  ASSERT_EQ(db->Initialize(), 0u);  // AddressSanitizer reports a double delete or a leak
  EXPECT_EQ(db->IsEnableGetXferProperty(&valid), 0u);
  EXPECT_EQ(valid, 0);
  unsigned char kind = 0;
  EXPECT_EQ(db->GetScanImageDataAllocType(&kind), IDB_ERR_NO_IMAGE);
}

TEST(ImageDBLifeTest, DestructionReleasesEveryImageAndItsFiles) {
  // Declared outside the block so that the directory outlives the database and can be listed after
  // its destruction.
  TempDir dir;
  std::wstring folder = Wide(dir.path());
  {
    auto db = NewImageDB();
    ASSERT_EQ(db->Initialize(), 0u);
    // Storage kind 2 keeps the pixels in segment files in this folder, which gives the destructor
    // files to remove as well as memory.
    ASSERT_EQ(db->AllocateScanImageData(8, 4, 8, 3, 0, 300, 0, 1, 2, folder.data()), 0u);
    ASSERT_EQ(db->SetEnableReadXferData(), 0u);
    ASSERT_EQ(db->SetXferImageFromDataQueue(), 0u);  // now the transfer image
    ASSERT_EQ(db->AllocateScanImageData(8, 4, 8, 3, 0, 300, 0, 1, 2, folder.data()), 0u);
    ASSERT_EQ(db->SetEnableReadXferData(), 0u);  // queued
    ASSERT_EQ(db->AllocateScanImageData(8, 4, 8, 1, 0, 300, 0, 1, 1, nullptr), 0u);  // current scan image
    unsigned char block[16] = {};
    ASSERT_EQ(db->SetImageStat(11, block, 16, 0), 0u);
  }
  // No segment file is left behind; AddressSanitizer reports any memory.
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace korval::testing
