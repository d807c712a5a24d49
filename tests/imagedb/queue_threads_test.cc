// SPDX-License-Identifier: MIT
// The waits of the scanning side under real threads: a full queue, global
// memory running out, and a cancel in the middle of a multi-page scan.
// Waits poll on a clock that advances instantly.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imagedb/image_db_testing.h"
#include "imagedb/page_model.h"
#include "platform/env.h"
#include "support/fake_env.h"

namespace korval::testing {
namespace {

constexpr KULONG kMemory = 1;
constexpr KULONG kNoStorage = 3;
constexpr int kSlots = static_cast<int>(ImageDB::kQueueSlots);

// A fake clock with a quota on large blocks: allocations of at least
// `large` bytes fail while the live ones would pass `quota` bytes, as
// global memory does when it runs out.
class QuotaEnv : public FakeClockEnv {
 public:
  QuotaEnv(std::size_t large, std::size_t quota) : large_(large), quota_(quota) {}
  void* Allocate(std::size_t bytes) override {
    if (bytes < large_) return FakeClockEnv::Allocate(bytes);
    std::lock_guard<std::mutex> hold(mutex_);
    if (live_ + bytes > quota_) {
      ++refused_;
      return nullptr;
    }
    void* block = FakeClockEnv::Allocate(bytes);
    if (block != nullptr) {
      sizes_[block] = bytes;
      live_ += bytes;
    }
    return block;
  }
  void Deallocate(void* block) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      auto it = sizes_.find(block);
      if (it != sizes_.end()) {
        live_ -= it->second;
        sizes_.erase(it);
      }
    }
    FakeClockEnv::Deallocate(block);
  }
  int refused() {
    std::lock_guard<std::mutex> hold(mutex_);
    return refused_;
  }

 private:
  std::size_t large_;
  std::size_t quota_;
  std::mutex mutex_;
  std::map<void*, std::size_t> sizes_;
  std::size_t live_ = 0;
  int refused_ = 0;
};

class ScanWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_->Initialize(), 0u);
    db_->ResetPageInfo();
  }
  void FillQueue() {
    for (int i = 0; i < kSlots; ++i) {
      ASSERT_EQ(db_->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kNoStorage, nullptr), 0u);
      ASSERT_EQ(db_->SetScanImageDataDocumentType(static_cast<unsigned short>(i)), 0u);
      ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
    }
  }
  // Waits until `clock` has slept `more` times beyond `base` (the scanning
  // thread is polling).
  static void WaitForPolls(const FakeClockEnv& clock, std::uint64_t base, std::uint64_t more) {
    while (clock.sleep_calls() < base + more) std::this_thread::yield();
  }
  int TakeTag() {
    EXPECT_EQ(db_->SetXferImageFromDataQueue(), 0u);
    unsigned short tag = 0;
    if (db_->GetXferImageDataDocumentType(&tag) != 0) return -1;
    EXPECT_EQ(db_->CloseXferImageData(), 0u);
    return tag;
  }

  std::unique_ptr<ImageDB> db_ = NewImageDB();
};

TEST_F(ScanWaitTest, FullQueueMakesTheScannerWaitUntilAPageIsTaken) {
  FakeClockEnv clock;
  platform::ScopedEnv env(&clock);
  FillQueue();
  std::atomic<bool> done{false};
  KULONG result = 1;
  JoiningThread scanner([&] {
    result = db_->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kNoStorage, nullptr);
    done.store(true);
  });
  WaitForPolls(clock, 0, 5);
  EXPECT_FALSE(done.load());
  ASSERT_EQ(TakeTag(), 0);  // frees the slot the scanner waits for
  scanner.Join();
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(db_->SetScanImageDataDocumentType(9999), 0u);
  ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
  for (int i = 1; i < kSlots; ++i) ASSERT_EQ(TakeTag(), i);
  EXPECT_EQ(TakeTag(), 9999);
  EXPECT_EQ(db_->IsBlockOut(), 0);
}

struct ReleaseCase {
  const char* name;
  int how;  // 0 cancel, 1 stored error, 2 CloseAllXferImageData, 3 Initialize
  KULONG expected;
};

class FullQueueReleaseTest : public ScanWaitTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(FullQueueReleaseTest, ReleasesTheWaitingScannerWithoutQueueingAGoneImage) {
  const ReleaseCase& c = GetParam();
  FakeClockEnv clock;
  platform::ScopedEnv env(&clock);
  FillQueue();
  KULONG result = 1;
  JoiningThread scanner([&] { result = db_->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kMemory, nullptr); });
  WaitForPolls(clock, 0, 3);
  JoiningThread controller([&] {
    switch (c.how) {
      case 0: db_->SetCancelFlag(); break;
      case 1: db_->SetErrorMessage(IDB_ERR_CORE_TIMEOUT); break;
      case 2: db_->CloseAllXferImageData(); break;
      default: ASSERT_EQ(db_->Initialize(), 0u); break;
    }
  });
  controller.Join();
  scanner.Join();
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(db_->GetErrorMessage(), c.how == 1 ? IDB_ERR_CORE_TIMEOUT : 0u);  // the release stored nothing
  db_->ResetCancelFlag();
  // Whatever is left is released once, and a new page can start.
  db_->CloseAllXferImageData();
  ASSERT_EQ(db_->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kMemory, nullptr), 0u);
  ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
  int valid = 0;
  ASSERT_EQ(db_->IsEnableGetXferProperty(&valid), 0u);
  EXPECT_EQ(valid, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullQueueReleaseTest,
                         ::testing::Values(ReleaseCase{"Cancel", 0, IDB_ERR_BLOCKED},
                                           ReleaseCase{"StoredError", 1, IDB_ERR_BLOCKED},
                                           ReleaseCase{"CloseAll", 2, IDB_ERR_NO_IMAGE},
                                           ReleaseCase{"Initialize", 3, IDB_ERR_NO_IMAGE}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Pages whose memory blocks fill the quota one at a time.
const PageSpec kBigPage = {200, 150, 8, 3, 0, 300};  // 90040 bytes of storage
constexpr std::size_t kLargeBlock = 60000;

// The delivering side: takes `pages` pages, checks each against its scan
// lines and closes it, or leaves when the database is blocked. At page
// `stall_at` it takes the page and then only polls, closing nothing.
int Deliver(ImageDB& db, const std::vector<ScanLines>& scans, int pages, int stall_at = -1) {
  const Picture first = ExpectPicture(kBigPage, scans[0], true);
  std::vector<unsigned char> row(first.stride);
  for (int i = 0; i < pages; ++i) {
    int flag = 0;
    while (true) {
      if (db.IsEnableGetXferProperty(&flag) != 0) return i;
      if (flag == 1 && db.IsEnableReadXferData(&flag) == 0 && flag == 1) break;
      std::this_thread::yield();
    }
    if (i == stall_at) {
      while (db.IsEnableReadXferData(&flag) == 0) std::this_thread::yield();
      return i;
    }
    unsigned short tag = 0;
    EXPECT_EQ(db.GetXferImageDataDocumentType(&tag), 0u);
    EXPECT_EQ(tag, i);
    const Picture picture = ExpectPicture(kBigPage, scans[static_cast<std::size_t>(i)], true);
    for (KULONG r = 0; r < picture.height; ++r) {
      if (db.ReadXferImageData(row.data(), r, 1, picture.stride) != 0) return i;
      EXPECT_EQ(std::memcmp(row.data(), picture.Row(r), picture.stride), 0) << "page " << i << " row " << r;
    }
    if (db.CloseXferImageData() != 0) return i;
  }
  return pages;
}

// The scanning side: allocates, writes and completes `pages` pages.
int Scan(ImageDB& db, const std::vector<ScanLines>& scans, int pages, unsigned char mode, int flag,
         std::vector<unsigned char>* storage) {
  for (int i = 0; i < pages; ++i) {
    const PageSpec& spec = kBigPage;
    if (db.AllocateScanImageData(spec.width, spec.lines, spec.bits, spec.samples, spec.orientation,
                                 spec.resolution, flag, mode, kMemory, nullptr) != 0) {
      return i;
    }
    unsigned char kind = 0;
    EXPECT_EQ(db.GetScanImageDataAllocType(&kind), 0u);
    if (storage != nullptr) storage->push_back(kind);
    EXPECT_EQ(db.SetScanImageDataDocumentType(static_cast<unsigned short>(i)), 0u);
    const ScanLines& scan = scans[static_cast<std::size_t>(i)];
    if (db.WriteScanImageData(const_cast<unsigned char*>(scan.bytes.data()), 0, spec.lines, scan.pitch) != 0 ||
        db.SetEnableReadXferData() != 0) {
      return i;
    }
  }
  return pages;
}

struct MemoryCase {
  const char* name;
  unsigned char mode;
  int flag;
};

class MemoryShortTest : public ScanWaitTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryShortTest, ScannerWaitsForDeliveryToFreeMemory) {
  // Room for two pages: every third page must wait until one is closed.
  QuotaEnv env(kLargeBlock, 2 * 91000);
  platform::ScopedEnv scoped(&env);
  constexpr int kPagesInScan = 7;
  std::vector<ScanLines> scans;
  for (int i = 0; i < kPagesInScan; ++i) scans.push_back(MakeScanLines(kBigPage, 7 * i + 1));

  std::vector<unsigned char> storage;
  int scanned = 0;
  JoiningThread scanner([&] { scanned = Scan(*db_, scans, kPagesInScan, GetParam().mode, GetParam().flag, &storage); });
  // The delivering side starts late, so the scanner runs out of memory.
  while (env.refused() == 0) std::this_thread::yield();
  EXPECT_EQ(Deliver(*db_, scans, kPagesInScan), kPagesInScan);
  scanner.Join();
  EXPECT_EQ(scanned, kPagesInScan);
  EXPECT_GT(env.sleep_calls(), 0u);  // it waited
  // Every page got memory: none fell back to segment files.
  EXPECT_EQ(storage, std::vector<unsigned char>(kPagesInScan, 1));
  EXPECT_EQ(db_->IsBlockOut(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryShortTest,
                         ::testing::Values(MemoryCase{"WaitingMode", 0, 0}, MemoryCase{"StorageFlagOne", 1, 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ScanWaitTest, CancelInTheMiddleOfAScanReleasesBothSidesAndLeaksNothing) {
  QuotaEnv env(kLargeBlock, 2 * 91000);
  platform::ScopedEnv scoped(&env);
  constexpr int kPagesInScan = 6;
  std::vector<ScanLines> scans;
  for (int i = 0; i < kPagesInScan; ++i) scans.push_back(MakeScanLines(kBigPage, 3 * i + 2));

  // The delivering side closes one page and then stalls on the next; the
  // scanner fills memory and waits for a delivery that does not come.
  int scanned = -1;
  int delivered = -1;
  JoiningThread scanner([&] { scanned = Scan(*db_, scans, kPagesInScan, 0, 0, nullptr); });
  JoiningThread deliverer([&] { delivered = Deliver(*db_, scans, kPagesInScan, /*stall_at=*/1); });
  IDB_PAGE_INFO pages{};
  while (env.refused() == 0 || pages.XferPage < 2) {
    db_->GetPageInfo(&pages);
    std::this_thread::yield();
  }
  WaitForPolls(env, env.sleep_calls(), 3);

  JoiningThread controller([&] { db_->SetCancelFlag(); });
  controller.Join();
  scanner.Join();
  deliverer.Join();
  EXPECT_EQ(delivered, 1);
  EXPECT_LT(scanned, kPagesInScan);
  EXPECT_EQ(db_->GetErrorMessage(), 0u);

  // What is left is released once (AddressSanitizer checks for leaks and
  // double deletes), and the next scan starts clean.
  db_->ResetCancelFlag();
  db_->CloseAllXferImageData();
  db_->GetPageInfo(&pages);
  EXPECT_EQ(pages.ScanPage, 0);
  EXPECT_EQ(pages.XferPage, 1);
  EXPECT_EQ(Scan(*db_, scans, 2, 0, 0, nullptr), 2);
  EXPECT_EQ(Deliver(*db_, scans, 2), 2);
}

TEST_F(ScanWaitTest, DeliveringThreadsRacingForTheQueueLoseNoImage) {
  constexpr int kQueued = 40;
  for (int i = 0; i < kQueued; ++i) {
    ASSERT_EQ(db_->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kNoStorage, nullptr), 0u);
    ASSERT_EQ(db_->SetScanImageDataDocumentType(static_cast<unsigned short>(i)), 0u);
    ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
  }
  // Several delivering threads take at once; each closes what it sees.
  std::atomic<bool> go{false};
  std::vector<JoiningThread> takers;
  for (int t = 0; t < 4; ++t) {
    takers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int n = 0; n < 200; ++n) {
        db_->SetXferImageFromDataQueue();
        db_->CloseXferImageData();
        db_->ResetErrorMessage();
      }
    });
  }
  go.store(true);
  for (JoiningThread& taker : takers) taker.Join();
  db_->ResetErrorMessage();
  // Every image was closed once (a close whose last step met a block still
  // counts), or is still queued in order.
  IDB_PAGE_INFO pages{};
  db_->GetPageInfo(&pages);
  int next = pages.XferPage - 1;
  for (;;) {
    ASSERT_EQ(db_->SetXferImageFromDataQueue(), 0u);
    unsigned short tag = 0;
    if (db_->GetXferImageDataDocumentType(&tag) != 0) break;
    EXPECT_EQ(tag, next);
    ++next;
    ASSERT_EQ(db_->CloseXferImageData(), 0u);
  }
  EXPECT_EQ(next, kQueued);
  db_->GetPageInfo(&pages);
  EXPECT_EQ(pages.XferPage, kQueued + 1);
}

}  // namespace
}  // namespace korval::testing
