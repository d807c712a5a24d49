// SPDX-License-Identifier: MIT
// Scan and transfer images and the transfer queue, on one thread: the life
// of a page, the queue's order and wrap, giving images up, and the storage
// fall-backs of the delivery modes.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagedb/image_db_testing.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

// Storage kinds as AllocateScanImageData takes them. GetScanImageDataAllocType answers with the
// same numbers, so a fall-back shows as a kind other than the one asked for.
constexpr KULONG kMemory = 1;
constexpr KULONG kSegments = 2;
constexpr KULONG kNoStorage = 3;

class ImageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_->Initialize(), 0u);
    // Sets the transfer page to 1, where Initialize alone leaves it at 0. The XferPage values
    // expected below rest on this: 1 before any page is closed, 2 after the first.
    db_->ResetPageInfo();
  }
  // Allocates a small grey page tagged with `tag` as its document type and,
  // unless `complete` is false, marks it complete.
  void AddPage(unsigned short tag, KULONG kind = kNoStorage, bool complete = true) {
    ASSERT_EQ(db_->AllocateScanImageData(4, 2, 8, 1, 0, 300, 0, 1, kind, folder_.data()), 0u);
    ASSERT_EQ(db_->SetScanImageDataDocumentType(tag), 0u);
    if (complete) {
      ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
    }
  }
  // Takes the next queued page and returns its tag; -1 when none.
  int TakePage() {
    // Succeeds on an empty queue too, so the result does not tell whether there is a page. EXPECT
    // is used because ASSERT needs a function that returns void.
    EXPECT_EQ(db_->SetXferImageFromDataQueue(), 0u);
    unsigned short tag = 0;
    if (db_->GetXferImageDataDocumentType(&tag) != 0) {
      // The failed query was stored and shut the gate. Without this reset, each later call in the
      // test would return IDB_ERR_BLOCKED.
      db_->ResetErrorMessage();
      return -1;
    }
    return tag;
  }
  IDB_PAGE_INFO Pages() {
    IDB_PAGE_INFO pages{};
    db_->GetPageInfo(&pages);
    return pages;
  }

  // The order of these members matters. `folder_` is built from `dir_`, and `db_` comes last so
  // that it is destroyed first, while the folder for its segment files is still there.
  TempDir dir_;
  std::wstring folder_ = Wide(dir_.path());
  std::unique_ptr<ImageDB> db_ = NewImageDB();
};

TEST_F(ImageQueueTest, LifeOfOnePage) {
  ASSERT_EQ(db_->AllocateScanImageData(5, 3, 8, 1, 0, 300, 0, 1, kMemory, folder_.data()), 0u);
  EXPECT_EQ(Pages().ScanPage, 1);
  // Taken from the queue before a line is written.
  int flag = -1;
  // SetXferImageFromDataQueue is not called in this test: asking is enough to make the queued page
  // the current transfer image. Its properties are ready at once, its lines only after completion.
  ASSERT_EQ(db_->IsEnableGetXferProperty(&flag), 0u);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(db_->IsEnableReadXferData(&flag), 0u);
  EXPECT_EQ(flag, 0);

  const unsigned char lines[3][5] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
  // The source lines lie 5 bytes apart without padding, which is what the last argument says. The
  // cast is needed because the parameter is not const, though the data is only a source here.
  ASSERT_EQ(db_->WriteScanImageData(const_cast<unsigned char*>(&lines[0][0]), 0, 3, 5), 0u);
  ASSERT_EQ(db_->SetScanImageDataDocumentType(77), 0u);
  ASSERT_EQ(db_->SetScanImageDataSaveFileName(L"page-one"), 0u);
  unsigned char kind = 0;
  ASSERT_EQ(db_->GetScanImageDataAllocType(&kind), 0u);
  EXPECT_EQ(kind, kMemory);
  ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
  // Completing the page ends its time as the scan image, while the transfer side still holds it.
  // The failed query is stored, so it has to be reset before the page can be read.
  EXPECT_EQ(db_->GetScanImageDataAllocType(&kind), IDB_ERR_NO_IMAGE);  // released by the scanning side
  db_->ResetErrorMessage();

  ASSERT_EQ(db_->IsEnableReadXferData(&flag), 0u);
  EXPECT_EQ(flag, 1);
  XFER_IMAGE_PROPERTY property{};
  ASSERT_EQ(db_->GetXferImageProperty(&property), 0u);
  EXPECT_EQ(property.Width, 5u);
  EXPECT_EQ(property.Height, 3u);
  // Lines are padded to a multiple of 4 bytes: 5 pixels of one byte take 5 bytes, rounded up to 8.
  EXPECT_EQ(property.BytesPerLine, 8u);
  EXPECT_EQ(property.DocumentType, 77);
  unsigned char row[8];
  for (KULONG r = 0; r < 3; ++r) {
    // Only the 5 pixel bytes of each row are asked for, so the padding does not enter the
    // comparison.
    ASSERT_EQ(db_->ReadXferImageData(row, r, 1, 5), 0u);
    EXPECT_EQ(std::memcmp(row, lines[r], 5), 0) << "row " << r;
  }
  wchar_t name[32] = {};
  ASSERT_EQ(db_->GetXferImageDataSaveFileName(name, 32), 0u);
  EXPECT_EQ(std::wstring(name), L"page-one");
  unsigned short type = 0;
  ASSERT_EQ(db_->GetXferImageDataDocumentType(&type), 0u);
  EXPECT_EQ(type, 77);

  // A count other than zero is set, so that the close below can be seen to clear it.
  ASSERT_EQ(db_->SetXferLineInfo(PROCESS_LINE_INFO{3, 3}), 0u);
  ASSERT_EQ(db_->CloseXferImageData(), 0u);
  EXPECT_EQ(Pages().XferPage, 2);
  // Filled with 9 so that a call which wrote nothing would not pass for a cleared count.
  PROCESS_LINE_INFO line{9, 9};
  ASSERT_EQ(db_->GetXferLineInfo(&line), 0u);
  EXPECT_EQ(line.Value1, 0u);
  EXPECT_EQ(db_->IsEnableGetXferProperty(&flag), 0u);
  EXPECT_EQ(flag, 0);  // nothing left
  EXPECT_EQ(db_->IsBlockOut(), 0);
}

// A buffer too small for the save file name is the caller's mistake, as a
// null one is: it is returned, not stored, so the page is still delivered
// and closed. The buffer then holds an empty string; with no room at all
// it is not touched.
TEST_F(ImageQueueTest, SaveFileNameBufferTooSmallDoesNotBlock) {
  ASSERT_EQ(db_->AllocateScanImageData(4, 2, 8, 1, 0, 300, 0, 1, kNoStorage, folder_.data()), 0u);
  ASSERT_EQ(db_->SetScanImageDataSaveFileName(L"page-one"), 0u);
  ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
  ASSERT_EQ(db_->SetXferImageFromDataQueue(), 0u);
  struct Case {
    // Counted in wide characters. L"page-one" has 8 of them and needs 9 with its terminator.
    KULONG size;
    KULONG expected;
    const wchar_t* holds;
  };
  const Case cases[] = {
      {0, IDB_ERR_NULL_ARGUMENT, L"untouched"},
      {1, IDB_ERR_XFER_SAVE, L""},
      {8, IDB_ERR_XFER_SAVE, L""},  // one short: the terminator does not fit
      {9, 0, L"page-one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("buffer of " + std::to_string(c.size));
    // Refilled for each row, so that a call which leaves the buffer alone can be told from one
    // which writes an empty string.
    wchar_t name[16] = L"untouched";
    EXPECT_EQ(db_->GetXferImageDataSaveFileName(name, c.size), c.expected);
    EXPECT_EQ(std::wstring(name), c.holds);
    EXPECT_EQ(db_->GetErrorMessage(), 0u);
  }
  // The refused reads left the page whole: it can still be closed, and the transfer page moves
  // from 1 to 2.
  EXPECT_EQ(db_->CloseXferImageData(), 0u);
  EXPECT_EQ(Pages().XferPage, 2);
}

TEST_F(ImageQueueTest, OperationsWithoutTheirImageFailAndStoreIt) {
  static unsigned char byte = 0;
  static XFER_IMAGE_PROPERTY property;
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, which is why the buffers they
    // use are static.
    KULONG (*call)(ImageDB&);
  };
  const Case cases[] = {
      {"WriteScanImageData", [](ImageDB& db) { return db.WriteScanImageData(&byte, 0, 1, 1); }},
      {"SetEnableReadXferData", [](ImageDB& db) { return db.SetEnableReadXferData(); }},
      {"SetScanImageDataDocumentType", [](ImageDB& db) { return db.SetScanImageDataDocumentType(1); }},
      {"GetXferImageProperty", [](ImageDB& db) { return db.GetXferImageProperty(&property); }},
      {"ReadXferImageData", [](ImageDB& db) { return db.ReadXferImageData(&byte, 0, 1, 1); }},
      {"CloseXferImageData", [](ImageDB& db) { return db.CloseXferImageData(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(*db_), IDB_ERR_NO_IMAGE) << c.name;
    EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_NO_IMAGE) << c.name;
    // The failure is stored each time, unlike one for a null argument. Without the reset the next
    // row would report IDB_ERR_BLOCKED.
    db_->ResetErrorMessage();
  }
  int flag = -1;
  // Asking whether lines can be read is no failure when there is no image. The answer is 0 in the
  // flag, and nothing is stored.
  EXPECT_EQ(db_->IsEnableReadXferData(&flag), 0u);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(db_->IsBlockOut(), 0);
}

TEST_F(ImageQueueTest, CloseBeforeCompleteAndASecondAllocationAreStoredFailures) {
  AddPage(1, kMemory, /*complete=*/false);
  ASSERT_EQ(db_->SetXferImageFromDataQueue(), 0u);
  // An image that is still being scanned cannot be closed. The code is the same as for no image at
  // all, so it does not tell the two cases apart.
  EXPECT_EQ(db_->CloseXferImageData(), IDB_ERR_NO_IMAGE);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_NO_IMAGE);
  db_->ResetErrorMessage();
  // The refused close changed nothing, so page 1 is still the current scan image and stands in the
  // way of a second one. The refused allocation is not counted either: ScanPage stays 1.
  EXPECT_EQ(db_->AllocateScanImageData(4, 2, 8, 1, 0, 300, 0, 1, kMemory, nullptr), IDB_ERR_IMAGE_BUSY);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_IMAGE_BUSY);
  EXPECT_EQ(Pages().ScanPage, 1);
}

TEST_F(ImageQueueTest, TakingKeepsAnExistingTransferImageAndAnEmptyQueueGivesNone) {
  EXPECT_EQ(TakePage(), -1);
  AddPage(10);
  AddPage(11);
  EXPECT_EQ(TakePage(), 10);
  EXPECT_EQ(TakePage(), 10);  // still the current one; 11 stays queued
  ASSERT_EQ(db_->CloseXferImageData(), 0u);
  EXPECT_EQ(TakePage(), 11);
}

TEST_F(ImageQueueTest, QueueKeepsItsOrderWhileWrappingPastItsLastSlot) {
  // Full, emptied, and filled again across the end of the slot array.
  constexpr int kSlots = static_cast<int>(ImageDB::kQueueSlots);
  for (int i = 0; i < kSlots; ++i) AddPage(static_cast<unsigned short>(i));
  // All but the last three pages are taken, so the read position stops three slots before the end
  // of the array.
  for (int i = 0; i < kSlots - 3; ++i) {
    ASSERT_EQ(TakePage(), i);
    ASSERT_EQ(db_->CloseXferImageData(), 0u);
  }
  // These ten go into slots freed at the start of the array. They fit because kSlots - 3 slots are
  // free, so the test needs a queue of at least 13 slots.
  for (int i = kSlots; i < kSlots + 10; ++i) AddPage(static_cast<unsigned short>(i));
  // The three old pages come first and then the ten new ones, so reading crosses the end of the
  // array in the middle of this loop.
  for (int i = kSlots - 3; i < kSlots + 10; ++i) {
    ASSERT_EQ(TakePage(), i);
    ASSERT_EQ(db_->CloseXferImageData(), 0u);
  }
  EXPECT_EQ(TakePage(), -1);
  IDB_PAGE_INFO pages = Pages();
  EXPECT_EQ(pages.ScanPage, kSlots + 10);
  // The count begins at 1 and each of the kSlots + 10 closed pages adds 1.
  EXPECT_EQ(pages.XferPage, kSlots + 11);
  EXPECT_EQ(db_->IsBlockOut(), 0);
}

TEST_F(ImageQueueTest, QueueingRefusesWhatIsNotTheCurrentScanImage) {
  EXPECT_EQ(db_->SetXferImageToDataQueue(nullptr), IDB_ERR_IMAGE_BUSY);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_IMAGE_BUSY);
  db_->ResetErrorMessage();
  const XferImageData* none = nullptr;
  // A pointer to a null image is refused like a null pointer, and both failures are stored. The
  // foreign pointer below gets another code and is not stored.
  EXPECT_EQ(db_->SetXferImageToDataQueue(&none), IDB_ERR_IMAGE_BUSY);
  db_->ResetErrorMessage();
  // A pointer the library did not hand out is neither used nor owned.
  int not_an_image = 0;
  const XferImageData* foreign = reinterpret_cast<const XferImageData*>(&not_an_image);
  AddPage(1, kNoStorage, /*complete=*/false);
  EXPECT_EQ(db_->SetXferImageToDataQueue(&foreign), IDB_ERR_NO_IMAGE);
  EXPECT_EQ(db_->IsBlockOut(), 0);
  // The refusal did not disturb the real scan image, which can still be taken.
  EXPECT_EQ(TakePage(), 1);
  EXPECT_EQ(db_->CloseXferImageData(), IDB_ERR_NO_IMAGE);  // not complete
}

TEST_F(ImageQueueTest, GivingUpWithoutAScanImageOnlyClearsTheTransferLines) {
  AddPage(1);
  ASSERT_EQ(db_->SetXferLineInfo(PROCESS_LINE_INFO{5, 6}), 0u);
  ASSERT_EQ(db_->SetProcessedLineInfo(PROCESS_LINE_INFO{7, 8}), 0u);
  // AddPage has completed its page, so there is no scan image to give up. The call still succeeds,
  // clears the transfer line counts and leaves the processed ones, the queued page and the page
  // count as they were.
  EXPECT_EQ(db_->DeleteScanImageData(), 0u);
  EXPECT_EQ(Pages().ScanPage, 1);
  PROGRESS_INFO progress{};
  ASSERT_EQ(db_->GetProgressInfo(&progress), 0u);
  EXPECT_EQ(progress.XferValue1, 0u);
  EXPECT_EQ(progress.ProcessedValue1, 7u);
  EXPECT_EQ(TakePage(), 1);
}

TEST_F(ImageQueueTest, GivingUpTheImageAtTheReadPositionEmptiesTheQueue) {
  AddPage(1, kMemory, /*complete=*/false);
  // The page is the only one queued and so sits at the read position. Giving it up takes it out of
  // the queue and out of the count, which falls from 1 to 0.
  EXPECT_EQ(db_->DeleteScanImageData(), 0u);
  EXPECT_EQ(Pages().ScanPage, 0);
  EXPECT_EQ(TakePage(), -1);
  AddPage(2);
  EXPECT_EQ(TakePage(), 2);
}

TEST_F(ImageQueueTest, GivingUpAnImageBehindOthersClosesItsSlot) {
  AddPage(1);
  AddPage(2);
  AddPage(3, kMemory, /*complete=*/false);  // the current scan image, third in the queue
  // The image lies behind two pages that are still waiting, so the read position cannot simply
  // move past it. Its slot has to be closed in place, and page 4 must still follow page 2.
  EXPECT_EQ(db_->DeleteScanImageData(), 0u);
  EXPECT_EQ(Pages().ScanPage, 2);
  AddPage(4);
  for (int expected : {1, 2, 4}) {
    ASSERT_EQ(TakePage(), expected);
    ASSERT_EQ(db_->CloseXferImageData(), 0u);
  }
  EXPECT_EQ(TakePage(), -1);
}

TEST_F(ImageQueueTest, GivingUpTheImageBeingDeliveredClearsTheTransferImage) {
  AddPage(1, kMemory, /*complete=*/false);
  // One image is now both the current scan image and the current transfer image. Giving it up must
  // clear both, or the transfer side would go on offering an image that is gone.
  ASSERT_EQ(TakePage(), 1);
  EXPECT_EQ(db_->DeleteScanImageData(), 0u);
  int valid = -1;
  ASSERT_EQ(db_->IsEnableGetXferProperty(&valid), 0u);
  EXPECT_EQ(valid, 0);
}

TEST_F(ImageQueueTest, AFailedAllocationIsNotCountedSoGivingItUpKeepsTheCount) {
  // 9 bits per sample are refused. The attempt leaves an image behind as the current scan image
  // but does not count it as a page.
  EXPECT_EQ(db_->AllocateScanImageData(4, 2, 9, 1, 0, 300, 0, 1, kMemory, nullptr), IDB_ERR_ALLOC_BITS);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_ALLOC_BITS);
  EXPECT_EQ(Pages().ScanPage, 0);
  db_->ResetErrorMessage();
  // The failed image is still the current scan image until given up.
  EXPECT_EQ(db_->AllocateScanImageData(4, 2, 8, 1, 0, 300, 0, 1, kMemory, nullptr), IDB_ERR_IMAGE_BUSY);
  db_->ResetErrorMessage();
  EXPECT_EQ(db_->DeleteScanImageData(), 0u);
  // Giving up a counted image takes 1 off the count. This one was not counted, so the result must
  // be 0 and not -1.
  EXPECT_EQ(Pages().ScanPage, 0);
  AddPage(5);
  EXPECT_EQ(Pages().ScanPage, 1);
}

TEST_F(ImageQueueTest, CancelAbortsQueuedImagesUntilTheyAreReplaced) {
  AddPage(1, kMemory);
  AddPage(2, kMemory);
  db_->SetCancelFlag();
  // The reset opens the gate, but the cancel has also marked the queued images themselves, and
  // that mark stays. Reading a line from one is refused although the database is not blocked.
  db_->ResetCancelFlag();
  ASSERT_EQ(TakePage(), 1);
  unsigned char row[4];
  EXPECT_EQ(db_->ReadXferImageData(row, 0, 1, 4), IDB_ERR_BLOCKED);
  EXPECT_EQ(db_->IsBlockOut(), 0);  // not stored
  // An aborted page can still be taken and closed, so a host can work through its queue after a
  // cancel.
  ASSERT_EQ(db_->CloseXferImageData(), 0u);
  db_->CloseAllXferImageData();
  // Closing page 1 had moved the transfer page to 2. CloseAllXferImageData drops page 2 from the
  // queue and sets the count back to 1.
  EXPECT_EQ(Pages().XferPage, 1);
  AddPage(3, kMemory);
  ASSERT_EQ(TakePage(), 3);
  EXPECT_EQ(db_->ReadXferImageData(row, 0, 1, 4), 0u);
}

TEST_F(ImageQueueTest, CloseAllReleasesEverythingAndSetsTheTransferPageToOne) {
  AddPage(1, kMemory);
  AddPage(2, kSegments);
  AddPage(3, kMemory, /*complete=*/false);
  // The three pages are now in different states: one being delivered, one complete and waiting
  // with segment files, one still being scanned. Closing all has to release each of them.
  ASSERT_EQ(TakePage(), 1);
  db_->CloseAllXferImageData();
  IDB_PAGE_INFO pages = Pages();
  EXPECT_EQ(pages.TotalPage, 0);
  EXPECT_EQ(pages.XferPage, 1);
  EXPECT_EQ(pages.ScanPage, 0);
  EXPECT_EQ(TakePage(), -1);
  EXPECT_TRUE(dir_.Entries().empty());  // no segment file left behind
  AddPage(4);  // a new scan image may start
  ASSERT_EQ(db_->Initialize(), 0u);
  // Initialize sets the transfer page to 0, whereas CloseAllXferImageData and ResetPageInfo set it
  // to 1.
  EXPECT_EQ(Pages().XferPage, 0);
}

// Storage chosen by delivery mode, storage flag and kind, with memory
// blocks of the page's size refused or not.
struct StorageCase {
  const char* name;
  unsigned char mode;
  int flag;
  KULONG kind;
  bool refuse_memory;
  KULONG expected;
  unsigned char storage;  // when allocated
  int swap;
  bool pages_reset = true;  // ResetPageInfo after Initialize (transfer page 1)
};

class StorageChoiceTest : public ::testing::TestWithParam<StorageCase> {};

TEST_P(StorageChoiceTest, PicksTheStorage) {
  const StorageCase& c = GetParam();
  TempDir dir;
  std::wstring folder = Wide(dir.path());
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  if (c.pages_reset) db->ResetPageInfo();
  FakeClockEnv clock;
  FailingAllocEnv alloc;
  // One environment is in force at a time, so this one joins two fakes: memory requests go to the
  // allocator that can refuse them, time and sleeping to the fake clock. A wait for memory would
  // then be counted and not slept through.
  struct ClockedAlloc : platform::EnvWrapper {
    ClockedAlloc(FailingAllocEnv* a, FakeClockEnv* c) : EnvWrapper(a), clock(c) {}
    std::uint32_t TickCount() override { return clock->TickCount(); }
    void Sleep(std::uint32_t ms) override { clock->Sleep(ms); }
    FakeClockEnv* clock;
  } env(&alloc, &clock);
  // A 300 x 200 RGB page needs 180040 bytes; nothing else here is as large.
  if (c.refuse_memory) alloc.FailAtLeast(150000);
  KULONG result;
  {
    // Only the allocation runs under the fakes. The checks after this block use the ordinary
    // environment again.
    platform::ScopedEnv scoped(&env);
    result = db->AllocateScanImageData(300, 200, 8, 3, 0, 300, c.flag, c.mode, c.kind, folder.data());
  }
  EXPECT_EQ(result, c.expected);
  // A successful fall-back to segments leaves no trace of the refused memory: the stored code is
  // 0, as for a page that got what it asked for.
  EXPECT_EQ(db->GetErrorMessage(), c.expected);
  EXPECT_EQ(clock.sleep_calls(), 0u);  // nothing to wait for after Initialize
  db->ResetErrorMessage();
  // Without storage there is nothing more to compare, so the `storage` value of such a row is not
  // used.
  if (c.expected != 0) return;
  unsigned char storage = 0;
  ASSERT_EQ(db->GetScanImageDataAllocType(&storage), 0u);
  EXPECT_EQ(storage, c.storage);
  XFER_IMAGE_PROPERTY property{};
  ASSERT_EQ(db->SetXferImageFromDataQueue(), 0u);
  ASSERT_EQ(db->GetXferImageProperty(&property), 0u);
  // Follows the delivery mode alone: 1 in modes 0 and 1, 0 in mode 2, whichever storage was
  // chosen.
  EXPECT_EQ(property.SwapSamples, c.swap);
  EXPECT_EQ(property.BottomUp, 1);
  EXPECT_EQ(property.StorageFlag, c.flag);
}

// Mode 0 has memory or nothing and fails when memory is refused, while modes 1 and 2 fall back to
// segment files. In mode 2 the storage flag picks segments even when memory could be had; in mode
// 1 it does not stop the fall-back.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageChoiceTest,
    ::testing::Values(
        StorageCase{"MemoryAsAsked", 1, 0, kMemory, false, 0, 1, 1},
        StorageCase{"SegmentsAsAsked", 1, 0, kSegments, false, 0, 2, 1},
        StorageCase{"NoStorageKind", 1, 0, kNoStorage, false, 0, 3, 1},
        StorageCase{"ShortMemoryFallsToSegments", 1, 0, kMemory, true, 0, 2, 1},
        StorageCase{"ShortMemoryWithFlagTriesAgainThenSegments", 1, 1, kMemory, true, 0, 2, 1},
        StorageCase{"ModeZeroNeverUsesSegments", 0, 0, kMemory, true, IDB_ERR_XFER_GLOBAL_ALLOC, 0, 1},
        StorageCase{"ModeZeroWithFlagNeverUsesSegments", 0, 1, kMemory, true, IDB_ERR_XFER_GLOBAL_ALLOC, 0, 1},
        StorageCase{"ModeTwoKeepsSampleOrder", 2, 0, kMemory, false, 0, 1, 0},
        StorageCase{"ModeTwoWithFlagUsesSegments", 2, 1, kMemory, false, 0, 2, 0},
        StorageCase{"ModeTwoShortMemoryFallsToSegments", 2, 0, kMemory, true, 0, 2, 0},
        // After Initialize alone no delivery can end a wait: none is made.
        StorageCase{"ModeZeroAfterInitializeAlone", 0, 0, kMemory, true, IDB_ERR_XFER_GLOBAL_ALLOC, 0, 1, false},
        StorageCase{"FlagOneAfterInitializeAlone", 1, 1, kMemory, true, 0, 2, 1, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korval::testing
