// SPDX-License-Identifier: MIT
// Every waiting call resumes when the change it waits for is made, not at
// the end of its poll interval: with intervals stretched to 20 s, a wait
// that ends without an interval running out was woken. Spurious wakes
// change nothing: time-outs count the same whole intervals as before.
#include <gtest/gtest.h>

#include <korval/core_image_data.h>
#include <korval/image_db.h>
#include <korval/result_codes.h>
#include <korval/ring.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imagedb/image_db_testing.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/wake_env.h"

namespace korval::testing {
namespace {

// Starts a blocking call on a second thread, waits until the environment has counted its wait,
// makes the awaited change from the test thread and then requires that no stretched interval ran
// out. Two streaming tests repeat this under steady traffic, where a single lost wake would show
// as an interval that ran out. The last tests run hopeless waits on a fake clock, with and without
// extra wakes, and compare result and sleep count. The environment is installed before the rings,
// images and databases are built and outlives them.
constexpr KULONG kMemory = 1;
constexpr KULONG kNoStorage = 3;
// With this many pages queued, one more scan has to wait for room.
constexpr int kSlots = static_cast<int>(ImageDB::kQueueSlots);
// The limit lies between the big page and the 2 x 2 pages, so the tiny ones are still granted
// while refusal is on.
constexpr std::size_t kLargeBlock = 150000;  // a 300 x 200 RGB page needs 180040 bytes

// Refuses large blocks while `refuse` is set, as global memory that has
// run out until a delivered page is closed.
class RefusingEnv : public platform::EnvWrapper {
 public:
  RefusingEnv() : EnvWrapper(platform::Env::Default()) {}
  void* Allocate(std::size_t bytes) override {
    if (refuse.load() && bytes >= kLargeBlock) return nullptr;
    return EnvWrapper::Allocate(bytes);
  }
  // Atomic because the test thread changes it while the waiting thread may be allocating.
  std::atomic<bool> refuse{false};
};

// One set of everything a case may need, built anew for each run so that no state carries over.
struct Objects {
  std::unique_ptr<ImageDB> db = NewImageDB();
  CRing ring;
  CoreImageData image;
  // Set by the early wake test alone. A preparation that switches refusal on can't be used where
  // this stays null.
  RefusingEnv* memory = nullptr;
  std::vector<unsigned char> bytes = std::vector<unsigned char>(100, 0);
  // Neither byte pattern used below contains 0xEE in its 100 bytes, so a byte that was not
  // delivered shows as a mismatch.
  std::vector<unsigned char> out = std::vector<unsigned char>(100, 0xEE);
  KULONG delivered = 0;
};

// One 8-bit sample per pixel makes 10 * 10 = 100 bytes, the length of the byte vectors in Objects.
CORE_IMAGE_PROPERTY TenByTen() {
  CORE_IMAGE_PROPERTY property{};
  property.ResolutionX = property.ResolutionY = 300;
  property.Width = 10;
  property.Height = 10;
  property.SamplesPerPixel = 1;
  property.BitsPerSample = 8;
  return property;
}

void PrepareRing(Objects& o) {
  // A failed assertion returns from this helper only, so the test checks for fatal failures after
  // preparing.
  ASSERT_EQ(o.ring.Open(), 0u);
  // The step of 7 gives 100 different values, so shifted or repeated data can't match.
  for (std::size_t i = 0; i < o.bytes.size(); ++i) o.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
}

void FillRing(Objects& o) {
  PrepareRing(o);
  KULONG capacity = 0;
  o.ring.GetBufferSize(&capacity);
  // Leaves 50 bytes free. A write of 100 must then wait, and a read of 60 makes 110 bytes of room,
  // enough to let it finish.
  std::vector<unsigned char> full(capacity - 50, 0x11);
  ASSERT_EQ(o.ring.Write(full.data(), capacity - 50), 0u);
}

void PrepareImage(Objects& o) {
  ASSERT_EQ(o.image.SetCoreImageProperty(TenByTen()), 0u);
  for (std::size_t i = 0; i < o.bytes.size(); ++i) o.bytes[i] = static_cast<unsigned char>(i * 3 + 5);
  // Only 40 of the 100 bytes are present, so a read of the first 80 has to wait.
  ASSERT_EQ(o.image.WriteBuffer(o.bytes.data(), 0, 40), 0u);
}

void PrepareDb(Objects& o) {
  ASSERT_EQ(o.db->Initialize(), 0u);
  o.db->ResetPageInfo();
}

void FillQueue(Objects& o) {
  PrepareDb(o);
  for (int i = 0; i < kSlots; ++i) {
    // A page enters the queue in two steps, allocation and then release for reading, and both are
    // repeated for each slot.
    ASSERT_EQ(o.db->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kNoStorage, nullptr), 0u);
    ASSERT_EQ(o.db->SetEnableReadXferData(), 0u);
  }
}

// One page queued and memory short: the next page waits for delivery.
void QueueOnePageMemoryShort(Objects& o) {
  PrepareDb(o);
  ASSERT_EQ(o.db->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kMemory, nullptr), 0u);
  ASSERT_EQ(o.db->SetEnableReadXferData(), 0u);
  // Switched on last, so that initialising and queuing the tiny page happen while memory is still
  // granted.
  o.memory->refuse.store(true);
}

void DeliverOnePage(Objects& o) {
  // Taking the page out of the queue makes room for another; closing it then ends its delivery,
  // which a scan short of memory waits for.
  ASSERT_EQ(o.db->SetXferImageFromDataQueue(), 0u);
  ASSERT_EQ(o.db->CloseXferImageData(), 0u);
}

// The one page size here that exceeds the refusal limit.
KULONG ScanBigPage(Objects& o) { return o.db->AllocateScanImageData(300, 200, 8, 3, 0, 300, 0, 0, kMemory, nullptr); }
KULONG ScanTinyPage(Objects& o) { return o.db->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kNoStorage, nullptr); }

// Prepare and act run on the test thread, the wait on a second one. The wait must really block
// after the preparation, or the test would spin for a wait that is not coming.
struct WakeCase {
  const char* name;
  std::function<void(Objects&)> prepare;
  std::function<KULONG(Objects&)> wait;
  std::function<void(Objects&)> act;  // runs once the wait has begun
  KULONG expected;
  // Does nothing unless a case has data to compare.
  std::function<void(Objects&)> verify = [](Objects&) {};
};

class EarlyWakeTest : public ::testing::TestWithParam<WakeCase> {};

TEST_P(EarlyWakeTest, TheWaitEndsWhenItsChangeIsMade) {
  const WakeCase& c = GetParam();
  // The order of these locals matters: they are destroyed in reverse, so the objects go first,
  // while the environments they were built under still exist.
  RefusingEnv memory;
  StretchedWaitEnv env(&memory);
  platform::ScopedEnv scoped(&env);
  Objects o;
  o.memory = &memory;
  c.prepare(o);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // Non-zero at the start, so a result of 0 must come from the wait.
  KULONG result = 1;
  // The loop below takes the first counted wait as the sign that this thread has begun, so a
  // preparation must not wait itself.
  JoiningThread waiter([&] { result = c.wait(o); });
  while (env.waits() == 0) std::this_thread::yield();
  c.act(o);
  // The result and the output bytes are plain memory written by the waiter; they may be read only
  // after the join.
  waiter.Join();
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(env.run_out(), 0u);  // no interval passed: the change woke the wait
  c.verify(o);
}

void ExpectFirst(Objects& o, std::size_t count) {
  EXPECT_EQ(std::memcmp(o.out.data(), o.bytes.data(), count), 0);
}

// The expected code tells what ended a wait: terminate, cancel and a stored error give the blocked
// code, while closing a ring, freeing an image and closing all pages have codes of their own. The
// SetWritePoint case succeeds with only 40 bytes written, so it compares no data.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyWakeTest,
    ::testing::Values(
        WakeCase{"RingReadWokenByAWrite", PrepareRing,
                 [](Objects& o) { return o.ring.Read(o.out.data(), 64, nullptr); },
                 [](Objects& o) { ASSERT_EQ(o.ring.Write(o.bytes.data(), 64), 0u); }, 0,
                 [](Objects& o) { ExpectFirst(o, 64); }},
        WakeCase{"RingReadWokenByTheLastOfSeveralWrites", PrepareRing,
                 [](Objects& o) { return o.ring.Read(o.out.data(), 90, nullptr); },
                 [](Objects& o) {
                   // The reader needs 90 bytes. After the first two writes there are 30 and then
                   // 60, so it may wake and must wait again until the third.
                   ASSERT_EQ(o.ring.Write(o.bytes.data(), 30), 0u);
                   ASSERT_EQ(o.ring.Write(o.bytes.data() + 30, 30), 0u);
                   ASSERT_EQ(o.ring.Write(o.bytes.data() + 60, 30), 0u);
                 },
                 0, [](Objects& o) { ExpectFirst(o, 90); }},
        WakeCase{"RingReadWokenByTheEndOfWriting", PrepareRing,
                 [](Objects& o) { return o.ring.Read(o.out.data(), 64, &o.delivered); },
                 [](Objects& o) {
                   ASSERT_EQ(o.ring.Write(o.bytes.data(), 10), 0u);
                   // Set after the write, so the 10 bytes are in the ring when the reader learns
                   // that no more will come.
                   o.ring.SetEndWriteBuffer(1);
                 },
                 0,
                 [](Objects& o) {
                   // The read succeeds although 64 bytes were asked for, and the count reports how
                   // many arrived.
                   EXPECT_EQ(o.delivered, 10u);
                   ExpectFirst(o, 10);
                 }},
        WakeCase{"RingReadWokenByTerminate", PrepareRing,
                 [](Objects& o) { return o.ring.Read(o.out.data(), 64, nullptr); },
                 [](Objects& o) { o.ring.SetTerminate(1); }, IDB_ERR_BLOCKED},
        WakeCase{"RingReadWokenByClose", PrepareRing,
                 [](Objects& o) { return o.ring.Read(o.out.data(), 64, nullptr); },
                 [](Objects& o) { o.ring.Close(); }, IDB_ERR_RING_SIZE},
        WakeCase{"RingWriteWokenByARead", FillRing,
                 [](Objects& o) { return o.ring.Write(o.bytes.data(), 100); },
                 [](Objects& o) { ASSERT_EQ(o.ring.Read(o.out.data(), 60, nullptr), 0u); }, 0},
        WakeCase{"RingWriteWokenByTerminate", FillRing,
                 [](Objects& o) { return o.ring.Write(o.bytes.data(), 100); },
                 [](Objects& o) { o.ring.SetTerminate(1); }, IDB_ERR_BLOCKED},
        WakeCase{"CoreImageReadWokenByAWrite", PrepareImage,
                 [](Objects& o) { return o.image.ReadBuffer(o.out.data(), 0, 80); },
                 [](Objects& o) { ASSERT_EQ(o.image.WriteBuffer(o.bytes.data() + 40, 40, 60), 0u); }, 0,
                 [](Objects& o) { ExpectFirst(o, 80); }},
        WakeCase{"CoreImageReadWokenBySetWritePoint", PrepareImage,
                 [](Objects& o) { return o.image.ReadBuffer(o.out.data(), 0, 80); },
                 [](Objects& o) { o.image.SetWritePoint(); }, 0},
        WakeCase{"CoreImageReadWokenByTerminate", PrepareImage,
                 [](Objects& o) { return o.image.ReadBuffer(o.out.data(), 0, 80); },
                 [](Objects& o) { o.image.SetTerminate(1); }, IDB_ERR_BLOCKED},
        WakeCase{"CoreImageReadWokenByFree", PrepareImage,
                 [](Objects& o) { return o.image.ReadBuffer(o.out.data(), 0, 80); },
                 [](Objects& o) { o.image.Free(); }, IDB_ERR_CORE_RANGE},
        WakeCase{"QueueRoomWokenByATakenPage", FillQueue, ScanTinyPage, DeliverOnePage, 0},
        WakeCase{"QueueRoomWokenByCancel", FillQueue, ScanTinyPage, [](Objects& o) { o.db->SetCancelFlag(); },
                 IDB_ERR_BLOCKED},
        WakeCase{"QueueRoomWokenByAStoredError", FillQueue, ScanTinyPage,
                 [](Objects& o) { o.db->SetErrorMessage(IDB_ERR_CORE_TIMEOUT); }, IDB_ERR_BLOCKED},
        WakeCase{"QueueRoomWokenByCloseAll", FillQueue, ScanTinyPage,
                 [](Objects& o) { o.db->CloseAllXferImageData(); }, IDB_ERR_NO_IMAGE},
        WakeCase{"DeliveryWokenByAClosedPage", QueueOnePageMemoryShort, ScanBigPage,
                 [](Objects& o) {
                   // Memory must be granted before the page is closed. The other way round, the
                   // woken scan could be refused again and go back to waiting with no further
                   // change to wake it.
                   o.memory->refuse.store(false);
                   DeliverOnePage(o);
                 },
                 0},
        WakeCase{"DeliveryWokenByCancel", QueueOnePageMemoryShort, ScanBigPage,
                 [](Objects& o) { o.db->SetCancelFlag(); }, IDB_ERR_BLOCKED},
        WakeCase{"ThreadFlagWokenWhenLowered",
                 [](Objects& o) {
                   ASSERT_EQ(o.db->SetThreadFlag(2, 1), 0u);
                   ASSERT_EQ(o.db->SetThreadFlag(3, 1), 0u);
                 },
                 [](Objects& o) { return o.db->WaitThreadFlag(600000); },
                 [](Objects& o) {
                   // After this the other flag is still up, so a wake here need not end the wait.
                   ASSERT_EQ(o.db->SetThreadFlag(2, 0), 0u);
                   ASSERT_EQ(o.db->SetThreadFlag(3, 0), 0u);
                 },
                 0},
        WakeCase{"ThreadFlagWokenByClear",
                 [](Objects& o) { ASSERT_EQ(o.db->SetThreadFlag(4, 1), 0u); },
                 [](Objects& o) { return o.db->WaitThreadFlag(600000); },
                 [](Objects& o) { o.db->ResetCancelFlag(); }, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A writer and a reader thread streaming through a ring in chunks of
// varying sizes, each side often waiting for the other; any lost wake-up
// stalls a side for a whole stretched interval.
TEST(EarlyWakeStreamTest, RingStreamOfManyShortWaitsLosesNoWake) {
  StretchedWaitEnv env;
  platform::ScopedEnv scoped(&env);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  constexpr std::size_t kChunks = 4000;
  constexpr std::size_t kMaxChunk = 97;
  std::vector<unsigned char> sent;
  // The slow second term shifts the pattern, so it doesn't simply repeat every 256 bytes.
  for (std::size_t i = 0; i < kChunks * kMaxChunk; ++i) sent.push_back(static_cast<unsigned char>(i * 31 + i / 251));
  std::vector<unsigned char> received(sent.size());
  // Sizes run from 1 to 97, starting 1, 38, 75, 15.
  auto chunk_size = [](std::size_t i) { return static_cast<KULONG>(1 + (i * 37) % kMaxChunk); };
  std::size_t total = 0;
  // The real length of the stream; the vectors are sized for the largest chunks and are longer.
  for (std::size_t i = 0; i < kChunks; ++i) total += chunk_size(i);
  KULONG write_result = 0;
  JoiningThread writer([&] {
    std::size_t at = 0;
    for (std::size_t i = 0; i < kChunks && write_result == 0; ++i) {
      write_result = ring.Write(sent.data() + at, chunk_size(i));
      at += chunk_size(i);
    }
  });
  // The reader asks for other sizes than were written, so both sides wait.
  std::size_t at = 0;
  KULONG read_result = 0;
  for (std::size_t i = 0; at < total && read_result == 0; ++i) {
    // Sizes start 1, 54, 18 and are cut to what remains, so that the last read doesn't wait for
    // bytes nobody writes.
    KULONG want = std::min<KULONG>(static_cast<KULONG>(total - at), 1 + static_cast<KULONG>((i * 53) % 89));
    read_result = ring.Read(received.data() + at, want, nullptr);
    at += want;
  }
  // The writer's result is a plain variable and is read only after this join.
  writer.Join();
  EXPECT_EQ(write_result, 0u);
  EXPECT_EQ(read_result, 0u);
  EXPECT_EQ(std::memcmp(received.data(), sent.data(), total), 0);
  EXPECT_EQ(env.run_out(), 0u);
}

TEST(EarlyWakeStreamTest, CoreImageReaderFollowsAWriterLineByLine) {
  StretchedWaitEnv env;
  platform::ScopedEnv scoped(&env);
  CoreImageData image;
  CORE_IMAGE_PROPERTY property = TenByTen();
  // At one byte per pixel a row is 64 bytes, so row y starts at y * 64.
  property.Width = 64;
  property.Height = 2000;
  ASSERT_EQ(image.SetCoreImageProperty(property), 0u);
  std::vector<unsigned char> line(64);
  JoiningThread writer([&] {
    std::vector<unsigned char> row(64);
    for (KULONG y = 0; y < 2000; ++y) {
      // Neighbouring rows differ; a value comes back only after 256 rows.
      std::memset(row.data(), static_cast<int>(y & 0xFF), row.size());
      ASSERT_EQ(image.WriteBuffer(row.data(), y * 64, 64), 0u);
    }
  });
  for (KULONG y = 0; y < 2000; ++y) {
    ASSERT_EQ(image.ReadBuffer(line.data(), y * 64, 64), 0u);
    // The last byte of the row proves that the read didn't return before the row was complete.
    ASSERT_EQ(line[63], static_cast<unsigned char>(y & 0xFF));
  }
  writer.Join();
  EXPECT_EQ(env.run_out(), 0u);
}

// A wait that nothing satisfies, run on a fake clock with and without two
// spurious wakes in every interval: the same result after the same sleeps.
struct TimeOutCase {
  const char* name;
  // Does its own preparation too, as no second thread or later change is involved.
  std::function<KULONG(Objects&)> wait;
  KULONG expected;
};

class SpuriousWakeTest : public ::testing::TestWithParam<TimeOutCase> {};

TEST_P(SpuriousWakeTest, TimeOutCountsTheSameIntervals) {
  const TimeOutCase& c = GetParam();
  // Both runs go through the same pointer type and build their own objects under their own clock,
  // so only the extra wakes differ.
  auto run = [&](FakeClockEnv* clock, KULONG* result) {
    platform::ScopedEnv scoped(clock);
    Objects o;
    *result = c.wait(o);
  };
  FakeClockEnv plain(1000);
  SpuriousWakeEnv spurious(2, 1000);
  KULONG plain_result = 1;
  KULONG spurious_result = 2;
  run(&plain, &plain_result);
  run(&spurious, &spurious_result);
  EXPECT_EQ(plain_result, c.expected);
  EXPECT_EQ(spurious_result, c.expected);
  // With a single sleep the comparison would say little about counting intervals.
  EXPECT_GT(plain.sleep_calls(), 1u);
  EXPECT_EQ(spurious.sleep_calls(), plain.sleep_calls());
  EXPECT_EQ(spurious.slept(), plain.slept());
  // Shows that the extra wakes took place: 5 sleeps would need 10 of them. Without this check the
  // equal counts could hold for lack of any disturbance.
  EXPECT_EQ(spurious.early_wakes(), 2 * plain.sleep_calls());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpuriousWakeTest,
    ::testing::Values(TimeOutCase{"RingRead",
                                  [](Objects& o) {
                                    // An assertion that returns can't be used in a lambda with a
                                    // result, hence the expectation.
                                    EXPECT_EQ(o.ring.Open(), 0u);
                                    o.ring.SetTimeOutCount(1000);
                                    return o.ring.Read(o.out.data(), 4, nullptr);
                                  },
                                  IDB_ERR_RING_READ_TIMEOUT},
                      TimeOutCase{"RingWrite",
                                  [](Objects& o) {
                                    // 50 bytes are free and nobody reads, so a write of 100 can
                                    // only time out.
                                    FillRing(o);
                                    o.ring.SetTimeOutCount(1000);
                                    return o.ring.Write(o.bytes.data(), 100);
                                  },
                                  IDB_ERR_RING_WRITE_TIMEOUT},
                      TimeOutCase{"CoreImageRead",
                                  [](Objects& o) {
                                    // The read wants 80 bytes, 40 are there and no writer follows.
                                    // The image's own time limit applies, as none is set here.
                                    PrepareImage(o);
                                    return o.image.ReadBuffer(o.out.data(), 0, 80);
                                  },
                                  IDB_ERR_CORE_TIMEOUT},
                      TimeOutCase{"ThreadFlag",
                                  [](Objects& o) {
                                    // Nothing lowers this flag, so the wait ends by its limit of
                                    // 1000.
                                    EXPECT_EQ(o.db->SetThreadFlag(2, 1), 0u);
                                    return o.db->WaitThreadFlag(1000);
                                  },
                                  IDB_ERR_THREAD_WAIT_TIMEOUT}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korval::testing
