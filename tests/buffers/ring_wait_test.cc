// SPDX-License-Identifier: MIT
// CRing's waits: the 180-second time-out counted in polls without progress,
// the time-out reset flags, the terminate flag from another thread, a ring
// closed or reopened under a waiting side, and a writer thread streaming to
// a reader thread through many wraps.
#include <korval/result_codes.h>
#include <korval/ring.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "case_name.h"
#include "platform/env.h"
#include "sleep_hook_env.h"
#include "support/fake_env.h"
#include "test_images.h"

namespace {

using korval::platform::ScopedEnv;
using korval::testing::Pattern;
using korval::testing::SleepHookEnv;

constexpr KULONG kCapacity = 30000000;

// Fills an open ring so that the writer has to wait.
void Fill(CRing& ring) {
  static const std::vector<unsigned char> bytes(kCapacity, 0x5A);
  ASSERT_EQ(ring.Write(const_cast<unsigned char*>(bytes.data()), kCapacity), 0u);
}

TEST(RingWaitTest, IdleReaderTimesOutAfter180Seconds) {
  SleepHookEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  unsigned char out[4];
  EXPECT_EQ(ring.Read(out, 4, nullptr), IDB_ERR_RING_READ_TIMEOUT);
  // The wait fails at the first check after more than 180000 ms without
  // progress: 9001 polls of 20 ms.
  EXPECT_EQ(clock.slept(), 180020u);
  EXPECT_EQ(clock.sleep_calls(), 9001u);
}

TEST(RingWaitTest, BlockedWriterTimesOutAfter180Seconds) {
  SleepHookEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  Fill(ring);
  unsigned char byte = 1;
  EXPECT_EQ(ring.Write(&byte, 1), IDB_ERR_RING_WRITE_TIMEOUT);
  // The first poll sees a held count other than the initial 0 and starts
  // counting from there: one poll more than the reader.
  EXPECT_EQ(clock.slept(), 180040u);
  EXPECT_EQ(clock.sleep_calls(), 9002u);
}

TEST(RingWaitTest, TimeOutCountIsTheHostsSetting) {
  SleepHookEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  ring.SetTimeOutCount(1000);
  unsigned char out[1];
  EXPECT_EQ(ring.Read(out, 1, nullptr), IDB_ERR_RING_READ_TIMEOUT);
  EXPECT_EQ(clock.slept(), 1020u);
}

// A wait that the reset flag keeps alive long past the time-out, until the
// other side acts during sleep number 20000 (400 seconds of polls).
struct ResetCase {
  const char* name;
  bool writer;
};

class RingResetFlagTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(RingResetFlagTest, ExpiredWaitStartsAgain) {
  const bool writer = GetParam().writer;
  SleepHookEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  std::vector<unsigned char> drained(kCapacity);
  std::vector<unsigned char> bytes = Pattern(64);
  if (writer) {
    Fill(ring);
    ring.ResetTimeOutWrite(1);
    clock.AtSleep(20000, [&] { ASSERT_EQ(ring.Read(drained.data(), 64, nullptr), 0u); });
    EXPECT_EQ(ring.Write(bytes.data(), 64), 0u);
  } else {
    ring.ResetTimeOutRead(1);
    clock.AtSleep(20000, [&] { ASSERT_EQ(ring.Write(bytes.data(), 64), 0u); });
    std::vector<unsigned char> out(64);
    EXPECT_EQ(ring.Read(out.data(), 64, nullptr), 0u);
    EXPECT_EQ(out, bytes);
  }
  EXPECT_EQ(clock.sleep_calls(), 20000u);
  // With the flag cleared the next wait fails again.
  ring.ResetTimeOutRead(0);
  ring.ResetTimeOutWrite(0);
  unsigned char one[1] = {0};
  if (writer) {
    EXPECT_EQ(ring.Write(one, 1), IDB_ERR_RING_WRITE_TIMEOUT);
  } else {
    EXPECT_EQ(ring.Read(one, 1, nullptr), IDB_ERR_RING_READ_TIMEOUT);
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, RingResetFlagTest, ::testing::Values(ResetCase{"Reader", false}, ResetCase{"Writer", true}),
                         korval::testing::CaseName());

TEST(RingWaitTest, ProgressOfTheOtherSideRestartsTheTimeOut) {
  // One byte arrives every 8000 polls (160 s); the reader wants 5 and
  // waits 800 s in all without timing out.
  SleepHookEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  std::vector<unsigned char> bytes = Pattern(5);
  int sent = 0;
  clock.SetHook([&](std::uint64_t call) {
    if (call % 8000 == 0 && sent < 5) {
      ASSERT_EQ(ring.Write(&bytes[sent], 1), 0u);
      ++sent;
    }
  });
  std::vector<unsigned char> out(5);
  EXPECT_EQ(ring.Read(out.data(), 5, nullptr), 0u);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(clock.sleep_calls(), 40000u);
}

// Something happens to the ring while a reader waits on it.
struct ReopenCase {
  const char* name;
  std::function<void(CRing&, korval::testing::FailingAllocEnv&)> change;
  KULONG result;
};

class RingReopenTest : public ::testing::TestWithParam<ReopenCase> {};

TEST_P(RingReopenTest, WaitingReaderNeverCopiesFromAnotherBlock) {
  SleepHookEnv clock;
  korval::testing::FailingAllocEnv alloc;  // installed only while the hook reopens the ring
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  clock.AtSleep(3, [&] {
    ScopedEnv failing(&alloc);
    GetParam().change(ring, alloc);
  });
  std::vector<unsigned char> out(1000, 0xAB);
  EXPECT_EQ(ring.Read(out.data(), 1000, nullptr), GetParam().result);
  EXPECT_EQ(out, std::vector<unsigned char>(1000, 0xAB));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RingReopenTest,
    ::testing::Values(ReopenCase{"Closed", [](CRing& ring, auto&) { ring.Close(); }, IDB_ERR_RING_SIZE},
                      ReopenCase{"ReopenedSmaller",
                                 [](CRing& ring, korval::testing::FailingAllocEnv& alloc) {
                                   ring.Close();
                                   alloc.FailAtLeast(kCapacity);
                                   ASSERT_EQ(ring.Open(), 0u);
                                 },
                                 IDB_ERR_RING_SIZE},
                      ReopenCase{"Terminated", [](CRing& ring, auto&) { ring.SetTerminate(1); }, IDB_ERR_BLOCKED}),
    korval::testing::CaseName());

// The terminate flag set by a controlling thread releases a side that
// waits with its time-out reset flag set (so it would wait for ever)
// within one poll interval.
class RingTerminateTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(RingTerminateTest, ReleasesTheWaitingSideWithinOnePoll) {
  const bool writer = GetParam().writer;
  korval::testing::FakeClockEnv clock;
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  if (writer) Fill(ring);
  ring.ResetTimeOutRead(1);
  ring.ResetTimeOutWrite(1);
  ScopedEnv scoped(&clock);
  std::atomic<KULONG> result{0};
  std::thread side([&] {
    unsigned char bytes[16] = {};
    result = writer ? ring.Write(bytes, 16) : ring.Read(bytes, 16, nullptr);
  });
  while (clock.sleep_calls() < 3) std::this_thread::yield();
  ring.SetTerminate(1);
  std::uint64_t polls_at_terminate = clock.sleep_calls();
  side.join();
  EXPECT_EQ(result.load(), IDB_ERR_BLOCKED);
  EXPECT_LE(clock.sleep_calls(), polls_at_terminate + 1);
}

INSTANTIATE_TEST_SUITE_P(Sides, RingTerminateTest, ::testing::Values(ResetCase{"Reader", false}, ResetCase{"Writer", true}),
                         korval::testing::CaseName());

TEST(RingWaitTest, WriterThreadStreamsExactBytesToAReaderThroughManyWraps) {
  // 64 MB through the 10,000,000-byte ring in chunks of sizes that share
  // no factor with the capacity, so the wraps fall everywhere.
  korval::testing::FailingAllocEnv alloc;
  alloc.FailAtLeast(kCapacity);
  korval::testing::FakeClockEnv clock;  // polls cost no real time
  CRing ring;
  {
    ScopedEnv opening(&alloc);
    ASSERT_EQ(ring.Open(), 0u);
  }
  KULONG capacity = 0;
  ring.GetBufferSize(&capacity);
  ASSERT_EQ(capacity, 10000000u);
  ring.ResetTimeOutRead(1);
  ring.ResetTimeOutWrite(1);
  ScopedEnv scoped(&clock);
  constexpr std::size_t kTotal = 64u << 20;
  const std::vector<unsigned char> stream = Pattern(kTotal, 11);
  std::atomic<KULONG> writer_result{0};
  std::thread writer([&] {
    constexpr KULONG kChunk = 3999971;
    for (std::size_t offset = 0; offset < kTotal; offset += kChunk) {
      KULONG count = static_cast<KULONG>(std::min<std::size_t>(kChunk, kTotal - offset));
      KULONG result = ring.Write(const_cast<unsigned char*>(stream.data() + offset), count);
      if (result != 0) {
        writer_result = result;
        break;
      }
    }
    ring.SetEndWriteBuffer(1);
  });
  std::vector<unsigned char> received;
  received.reserve(kTotal);
  std::vector<unsigned char> chunk(2750009);
  KULONG reader_result = 0;
  for (;;) {
    KULONG delivered = static_cast<KULONG>(chunk.size());
    reader_result = ring.Read(chunk.data(), static_cast<KULONG>(chunk.size()), &delivered);
    if (reader_result != 0) break;
    received.insert(received.end(), chunk.begin(), chunk.begin() + delivered);
    if (delivered < chunk.size()) break;  // the end of data
  }
  writer.join();
  EXPECT_EQ(writer_result.load(), 0u);
  EXPECT_EQ(reader_result, 0u);
  ASSERT_EQ(received.size(), kTotal);
  EXPECT_TRUE(received == stream);
}

}  // namespace
