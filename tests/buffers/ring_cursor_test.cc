// SPDX-License-Identifier: MIT
// The ring's position arithmetic on small capacities: held bytes, splits at
// the end of the block, and the wrap counts over a long stream.
#include "buffers/ring_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "case_name.h"

namespace korval::buffers {
namespace {

struct HeldCase {
  const char* name;
  RingCursor read, write;
  KULONG held;
};

class RingHeldTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(RingHeldTest, CountsUnreadBytesWithinTheCapacity) {
  const HeldCase& c = GetParam();
  EXPECT_EQ(RingBytesHeld(100, c.read, c.write), c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, RingHeldTest,
    ::testing::Values(HeldCase{"Empty", {0, 0}, {0, 0}, 0}, HeldCase{"WriterAhead", {10, 0}, {40, 0}, 30},
                      HeldCase{"FullAfterOneLap", {20, 0}, {20, 1}, 100},
                      HeldCase{"WriterWrapped", {80, 3}, {15, 4}, 35},
                      HeldCase{"WriterAtTheEnd", {0, 0}, {100, 0}, 100},
                      HeldCase{"ReaderAtTheEndWriterWrapped", {100, 0}, {5, 1}, 5},
                      // Positions put back by a caller: never negative or
                      // above the capacity.
                      HeldCase{"WriterResetBehindTheReader", {50, 0}, {0, 0}, 0},
                      HeldCase{"WriterAheadByTwoLaps", {10, 0}, {10, 2}, 100},
                      HeldCase{"WriterAheadAndWrapped", {10, 0}, {60, 1}, 50},
                      HeldCase{"ReaderWrappedMore", {10, 5}, {60, 1}, 50},
                      HeldCase{"PositionsBeyondTheCapacity", {0, 0}, {500, 0}, 100}),
    korval::testing::CaseName());

struct AdvanceCase {
  const char* name;
  RingCursor from;
  KULONG count;
  RingSpan span;
  RingCursor to;
};

class RingAdvanceTest : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(RingAdvanceTest, SplitsAtTheEndOfTheBlock) {
  const AdvanceCase& c = GetParam();
  RingCursor cursor = c.from;
  RingSpan span = RingAdvance(100, c.count, &cursor);
  EXPECT_EQ(span.first, c.span.first);
  EXPECT_EQ(span.second, c.span.second);
  EXPECT_EQ(cursor.position, c.to.position);
  EXPECT_EQ(cursor.wraps, c.to.wraps);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, RingAdvanceTest,
    ::testing::Values(AdvanceCase{"InsideTheBlock", {10, 2}, 30, {30, 0}, {40, 2}},
                      AdvanceCase{"EndingExactlyAtTheEnd", {90, 0}, 10, {10, 0}, {100, 0}},
                      AdvanceCase{"FromTheEndStartsAtZero", {100, 0}, 5, {0, 5}, {5, 1}},
                      AdvanceCase{"AcrossTheEnd", {95, 7}, 20, {5, 15}, {15, 8}},
                      AdvanceCase{"WholeCapacityFromZero", {0, 0}, 100, {100, 0}, {100, 0}},
                      AdvanceCase{"WholeCapacityFromTheMiddle", {50, 0}, 100, {50, 50}, {50, 1}},
                      AdvanceCase{"NothingAtTheEnd", {100, 0}, 0, {0, 0}, {100, 0}}),
    korval::testing::CaseName());

TEST(RingCursorTest, NormalisationBringsBothCountsBackAndKeepsTheHeldBytes) {
  RingCursor read{40, 100001};
  RingCursor write{30, 100002};
  KULONG held = RingBytesHeld(100, read, write);
  RingNormaliseWraps(&read, &write);
  EXPECT_EQ(read.wraps, 0u);
  EXPECT_EQ(write.wraps, 1u);
  EXPECT_EQ(RingBytesHeld(100, read, write), held);

  RingCursor low_read{40, 100000};  // not above 100000: unchanged
  RingCursor low_write{30, 100001};
  RingNormaliseWraps(&low_read, &low_write);
  EXPECT_EQ(low_read.wraps, 100000u);
  EXPECT_EQ(low_write.wraps, 100001u);
}

TEST(RingCursorTest, LongStreamKeepsCountsSmallAndHeldBytesExact) {
  // A writer and a reader on a 7-byte ring, far beyond 100000 wraps, each
  // moving by whatever fits: the held count always equals bytes written
  // minus bytes read, and the wrap counts stay bounded.
  constexpr KULONG kCapacity = 7;
  RingCursor read{0, 0};
  RingCursor write{0, 0};
  std::uint64_t written = 0;
  std::uint64_t consumed = 0;
  std::mt19937 random(7);
  KULONG largest_wraps = 0;
  while (consumed < 3'000'000) {
    KULONG held = RingBytesHeld(kCapacity, read, write);
    ASSERT_EQ(held, written - consumed);
    if (random() % 2 == 0) {
      KULONG count = random() % (kCapacity - held + 1);
      RingAdvance(kCapacity, count, &write);
      written += count;
    } else {
      KULONG count = random() % (held + 1);
      RingAdvance(kCapacity, count, &read);
      consumed += count;
    }
    RingNormaliseWraps(&read, &write);
    largest_wraps = std::max({largest_wraps, read.wraps, write.wraps});
  }
  EXPECT_GT(consumed / kCapacity, 300000u);  // well beyond the normalisation point
  EXPECT_LE(largest_wraps, 100002u);
}

}  // namespace
}  // namespace korval::buffers
