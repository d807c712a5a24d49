// SPDX-License-Identifier: MIT
// CRing without waiting threads: storage, sizes, wraps at the end of the
// block, the end of data, the setters and the null and size refusals.
#include <korval/result_codes.h>
#include <korval/ring.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "case_name.h"
#include "platform/env.h"
#include "sleep_hook_env.h"
#include "support/fake_env.h"
#include "test_images.h"

namespace {

using korval::platform::ScopedEnv;
using korval::testing::FailingAllocEnv;
using korval::testing::Pattern;
using korval::testing::SleepHookEnv;

constexpr KULONG kCapacity = 30000000;
constexpr KULONG kFallback = 10000000;

KULONG Capacity(CRing& ring) {
  KULONG size = 0xDEAD;
  ring.GetBufferSize(&size);
  return size;
}

TEST(RingTest, OpenTakesThirtyMillionBytesElseTenElseFails) {
  FailingAllocEnv alloc;
  ScopedEnv scoped(&alloc);
  CRing ring;
  EXPECT_EQ(Capacity(ring), 0u);
  ASSERT_EQ(ring.Open(), 0u);
  EXPECT_EQ(Capacity(ring), kCapacity);

  alloc.FailAtLeast(kCapacity);
  ASSERT_EQ(ring.Open(), 0u);
  EXPECT_EQ(Capacity(ring), kFallback);

  alloc.FailAtLeast(kFallback);
  EXPECT_EQ(ring.Open(), IDB_ERR_RING_ALLOC);
  EXPECT_EQ(Capacity(ring), 0u);
  unsigned char byte = 1;
  EXPECT_EQ(ring.Write(&byte, 1), IDB_ERR_RING_SIZE);
  EXPECT_EQ(ring.Read(&byte, 1, nullptr), IDB_ERR_RING_SIZE);
  // Nothing to move is no error, storage or not.
  EXPECT_EQ(ring.Write(&byte, 0), 0u);
}

TEST(RingTest, WholeCapacityFitsAnEmptyRingAndOneByteMoreIsRefused) {
  korval::testing::FakeClockEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  std::vector<unsigned char> bytes = Pattern(kCapacity + 1);
  EXPECT_EQ(ring.Write(bytes.data(), kCapacity + 1), IDB_ERR_RING_SIZE);
  EXPECT_EQ(ring.GetStartWriteBuffer(), 0);
  EXPECT_EQ(ring.Write(bytes.data(), kCapacity), 0u);
  EXPECT_EQ(ring.GetStartWriteBuffer(), 1);
  std::vector<unsigned char> out(kCapacity + 1);
  EXPECT_EQ(ring.Read(out.data(), kCapacity + 1, nullptr), IDB_ERR_RING_SIZE);
  EXPECT_EQ(ring.Read(out.data(), kCapacity, nullptr), 0u);
  out.pop_back();
  bytes.pop_back();
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(clock.sleep_calls(), 0u);
}

TEST(RingTest, TransfersWrapAtTheEndOfTheBlock) {
  FailingAllocEnv alloc;
  alloc.FailAtLeast(kCapacity);  // the 10,000,000-byte ring
  ScopedEnv scoped(&alloc);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  std::vector<unsigned char> big = Pattern(kFallback - 10, 1);
  std::vector<unsigned char> out(kFallback);
  ASSERT_EQ(ring.Write(big.data(), kFallback - 10), 0u);
  ASSERT_EQ(ring.Read(out.data(), kFallback - 10, nullptr), 0u);
  EXPECT_EQ(ring.GetStartWriteBuffer(), 0);
  // 10 bytes end exactly at the end of the block, the next 5 start over.
  std::vector<unsigned char> tail = Pattern(15, 2);
  ASSERT_EQ(ring.Write(tail.data(), 10), 0u);
  ASSERT_EQ(ring.Write(tail.data() + 10, 5), 0u);
  EXPECT_EQ(ring.GetStartWriteBuffer(), 1);
  // The reader crosses the end in one read of two pieces.
  std::vector<unsigned char> back(15);
  ASSERT_EQ(ring.Read(back.data(), 15, nullptr), 0u);
  EXPECT_EQ(back, tail);
  EXPECT_EQ(ring.GetStartWriteBuffer(), 0);
  // Both sides are now 5 bytes into their second lap: a full ring again
  // takes the whole capacity.
  std::vector<unsigned char> lap = Pattern(kFallback, 3);
  ASSERT_EQ(ring.Write(lap.data(), kFallback), 0u);
  ASSERT_EQ(ring.Read(out.data(), kFallback, nullptr), 0u);
  EXPECT_EQ(out, lap);
}

struct EndOfDataCase {
  const char* name;
  KULONG held;
  bool with_count;
  KULONG result;
  KULONG delivered;  // expected in the count; 0xFFFF means left untouched
};

class RingEndOfDataTest : public ::testing::TestWithParam<EndOfDataCase> {};

TEST_P(RingEndOfDataTest, ReaderGetsWhatIsLeft) {
  const EndOfDataCase& c = GetParam();
  korval::testing::FakeClockEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  std::vector<unsigned char> bytes = Pattern(c.held);
  ASSERT_EQ(ring.Write(bytes.data(), c.held), 0u);
  ring.SetEndWriteBuffer(1);
  EXPECT_EQ(ring.GetEndWriteBuffer(), 1);
  std::vector<unsigned char> out(10, 0xAB);
  KULONG delivered = 0xFFFF;
  EXPECT_EQ(ring.Read(out.data(), 10, c.with_count ? &delivered : nullptr), c.result);
  EXPECT_EQ(delivered, c.delivered);
  EXPECT_EQ(clock.sleep_calls(), 0u);  // the end of data never waits
  std::vector<unsigned char> expected(10, 0xAB);
  if (c.result == 0) std::copy(bytes.begin(), bytes.begin() + std::min<KULONG>(c.held, 10), expected.begin());
  EXPECT_EQ(out, expected);
  // A refused read consumed nothing.
  KULONG left = 0xFFFF;
  std::vector<unsigned char> rest(c.held + 1);
  ASSERT_EQ(ring.Read(rest.data(), c.held + 1, &left), 0u);
  EXPECT_EQ(left, c.result == 0 ? c.held - std::min<KULONG>(c.held, 10) : c.held);
}

INSTANTIATE_TEST_SUITE_P(Cases, RingEndOfDataTest,
                         ::testing::Values(EndOfDataCase{"ShortWithCount", 3, true, 0, 3},
                                           EndOfDataCase{"ShortWithoutCount", 3, false, IDB_ERR_RING_SIZE, 0xFFFF},
                                           EndOfDataCase{"NothingLeft", 0, true, 0, 0},
                                           // A full read leaves the count alone.
                                           EndOfDataCase{"EnoughBytes", 12, true, 0, 0xFFFF}),
                         korval::testing::CaseName());

// The poll interval of each side, seen as the length of the first sleep of
// a wait that the terminate flag then ends.
struct WaitCase {
  const char* name;
  std::function<void(CRing&)> set;
  bool writer;
  std::uint64_t sleep_ms;
};

class RingWaitCountTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RingWaitCountTest, SidesSleepTheirPollInterval) {
  const WaitCase& c = GetParam();
  SleepHookEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  std::vector<unsigned char> bytes = Pattern(kCapacity);
  if (c.writer) {
    ASSERT_EQ(ring.Write(bytes.data(), kCapacity), 0u);  // full: the writer must wait
  }
  c.set(ring);
  clock.AtSleep(1, [&] { ring.SetTerminate(1); });
  KULONG result = c.writer ? ring.Write(bytes.data(), 1) : ring.Read(bytes.data(), 1, nullptr);
  EXPECT_EQ(result, IDB_ERR_BLOCKED);
  EXPECT_EQ(clock.sleep_calls(), 1u);
  EXPECT_EQ(clock.slept(), c.sleep_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Setters, RingWaitCountTest,
    ::testing::Values(WaitCase{"NewReader", [](CRing&) {}, false, 20}, WaitCase{"NewWriter", [](CRing&) {}, true, 20},
                      WaitCase{"SlowReader", [](CRing& r) { r.SetWaitCountRead(1); }, false, 500},
                      WaitCase{"FastReader", [](CRing& r) { r.SetWaitCountRead(0); }, false, 20},
                      WaitCase{"SlowWriter", [](CRing& r) { r.SetWaitCountWrite(5); }, true, 1000},
                      // Not back to the 20 ms of a new ring.
                      WaitCase{"FastWriter", [](CRing& r) { r.SetWaitCountWrite(0); }, true, 50}),
    korval::testing::CaseName());

TEST(RingTest, NullDataWithBytesIsRefusedAndMovesNothing) {
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  unsigned char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(ring.Write(nullptr, 4), IDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ring.GetStartWriteBuffer(), 0);
  ASSERT_EQ(ring.Write(bytes, 4), 0u);
  KULONG delivered = 0;
  EXPECT_EQ(ring.Read(nullptr, 4, &delivered), IDB_ERR_NULL_ARGUMENT);
  unsigned char out[4] = {};
  ASSERT_EQ(ring.Read(out, 4, nullptr), 0u);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), std::vector<unsigned char>(bytes, bytes + 4));
  EXPECT_EQ(ring.Read(nullptr, 0, nullptr), 0u);
}

TEST(RingTest, TerminateRefusesTransfersUntilClearedOrClosed) {
  korval::testing::FakeClockEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  unsigned char bytes[3] = {7, 8, 9};
  ASSERT_EQ(ring.Write(bytes, 3), 0u);
  ring.SetTerminate(1);
  EXPECT_EQ(ring.Write(bytes, 3), IDB_ERR_BLOCKED);
  EXPECT_EQ(ring.Read(bytes, 3, nullptr), IDB_ERR_BLOCKED);
  ring.SetTerminate(0);
  unsigned char out[3] = {};
  ASSERT_EQ(ring.Read(out, 3, nullptr), 0u);
  EXPECT_EQ(out[2], 9);
  ring.SetTerminate(1);
  ring.Close();  // clears the terminate flag with the storage
  ASSERT_EQ(ring.Open(), 0u);
  EXPECT_EQ(ring.Write(bytes, 3), 0u);
  EXPECT_EQ(clock.sleep_calls(), 0u);
}

TEST(RingTest, OpenAndCloseKeepTheEndFlagAndEmptyTheRing) {
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  unsigned char bytes[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(ring.Write(bytes, 5), 0u);
  ring.SetEndWriteBuffer(1);
  ring.Close();
  EXPECT_EQ(Capacity(ring), 0u);
  EXPECT_EQ(ring.GetEndWriteBuffer(), 1);
  ASSERT_EQ(ring.Open(), 0u);
  EXPECT_EQ(ring.GetEndWriteBuffer(), 1);
  EXPECT_EQ(ring.GetStartWriteBuffer(), 0);
  KULONG delivered = 0xFFFF;
  EXPECT_EQ(ring.Read(bytes, 5, &delivered), 0u);
  EXPECT_EQ(delivered, 0u);
  ring.SetEndWriteBuffer(0);
  EXPECT_EQ(ring.GetEndWriteBuffer(), 0);
}

TEST(RingTest, PositionResetsNeverMakeTheHeldCountNegative) {
  korval::testing::FakeClockEnv clock;
  ScopedEnv scoped(&clock);
  CRing ring;
  ASSERT_EQ(ring.Open(), 0u);
  std::vector<unsigned char> bytes = Pattern(100);
  ASSERT_EQ(ring.Write(bytes.data(), 100), 0u);
  std::vector<unsigned char> out(100);
  ASSERT_EQ(ring.Read(out.data(), 50, nullptr), 0u);
  // The writer goes back to 0 behind the reader at 50.
  ring.SetWritePosition();
  EXPECT_EQ(ring.GetStartWriteBuffer(), 0);
  ring.SetEndWriteBuffer(1);
  KULONG delivered = 0xFFFF;
  EXPECT_EQ(ring.Read(out.data(), 100, &delivered), 0u);
  EXPECT_EQ(delivered, 0u);
  // The reader goes back too: the ring holds what the writer wrote since.
  ring.SetReadPosition();
  ASSERT_EQ(ring.Write(bytes.data(), 30), 0u);
  EXPECT_EQ(ring.Read(out.data(), 100, &delivered), 0u);
  EXPECT_EQ(delivered, 30u);
  EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 30),
            std::vector<unsigned char>(bytes.begin(), bytes.begin() + 30));
}

TEST(RingTest, IdAndLockNeedNoStorage) {
  CRing ring;
  ring.SetID(1);
  // A caller holding the ring's lock may still call the ring: it is
  // recursive.
  ring.Lock();
  ring.SetTimeOutCount(5);
  ring.SetEndWriteBuffer(1);
  ring.Unlock();
  EXPECT_EQ(ring.GetEndWriteBuffer(), 1);
  ring.GetBufferSize(nullptr);
  EXPECT_EQ(ring.GetStartWriteBuffer(), 0);
}

}  // namespace
