// SPDX-License-Identifier: MIT
// Image and scan statistics boards, as tables of cases.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagedb/image_db_testing.h"
#include "platform/env.h"
#include "support/fake_env.h"

namespace korval::testing {
namespace {

// Round trip of every image statistics kind: what is stored comes back,
// and a reset clears it (a heap block is then absent).
struct KindCase {
  int kind;
  int size;
  // A heap kind has no block until its first store, so the test skips the initial read for it and
  // expects a read after the reset to fail.
  bool heap;
  std::uint32_t start;  // initial value of a single value
};

class ImageStatKindTest : public ::testing::TestWithParam<KindCase> {};

// Takes one kind through its whole life on a fresh database: initial value, store, overwrite,
// reset. The force argument stays 0 throughout.
TEST_P(ImageStatKindTest, StoresReadsAndResets) {
  const KindCase& c = GetParam();
  auto db = NewImageDB();
  std::vector<unsigned char> data(static_cast<std::size_t>(c.size));
  std::vector<unsigned char> got(data.size());
  if (!c.heap) {
    ASSERT_EQ(db->GetImageStat(c.kind, got.data(), c.size, 0), 0u);
    std::uint32_t start = 0;
    // Two-byte kinds fill only half of start, and the rest stays zero. For the large tables this
    // looks at the first four bytes only.
    std::memcpy(&start, got.data(), std::min<std::size_t>(got.size(), 4));
    EXPECT_EQ(start, c.start);
  }
  // The kind shifts the pattern, so kind 3 gets 3, 10, 17 and kind 4 gets 4, 11, 18. Data from
  // another kind would not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + c.kind);
  ASSERT_EQ(db->SetImageStat(c.kind, data.data(), c.size, 0), 0u);
  ASSERT_EQ(db->GetImageStat(c.kind, got.data(), c.size, 0), 0u);
  EXPECT_EQ(got, data);
  // A second store reuses a heap block of the same size.
  data[0] ^= 0xFF;
  // One byte now differs from the first store, so a read that still returned the old data would
  // fail.
  ASSERT_EQ(db->SetImageStat(c.kind, data.data(), c.size, 0), 0u);
  ASSERT_EQ(db->GetImageStat(c.kind, got.data(), c.size, 0), 0u);
  EXPECT_EQ(got, data);

  ASSERT_EQ(db->ResetImageStat(c.kind, 0), 0u);
  if (c.heap) {
    EXPECT_EQ(db->GetImageStat(c.kind, got.data(), c.size, 0), IDB_ERR_IMAGE_STAT_ARG);
    // Absent again, so the next store may choose a new size.
    db->ResetErrorMessage();
    // One byte is a size that no heap case uses. A block still present would refuse it, as
    // SetBlockLarger shows for kind 10, so success proves the reset removed the block.
    ASSERT_EQ(db->SetImageStat(c.kind, data.data(), 1, 0), 0u);
  } else {
    ASSERT_EQ(db->GetImageStat(c.kind, got.data(), c.size, 0), 0u);
    // Reset means zero, not the initial value: kinds 14 and 16 start at 100 but read 0 here.
    EXPECT_EQ(got, std::vector<unsigned char>(data.size(), 0));
  }
}

// Each size is the exact one its kind accepts, except for heap kinds, where the first store sets
// it. Kinds 6 and 8 are left out because they belong to the scan statistics and the image calls
// refuse them.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageStatKindTest,
                         ::testing::Values(KindCase{3, 0x60000, false, 0}, KindCase{4, 4096, false, 0},
                                           KindCase{5, 4096, false, 0}, KindCase{7, 64, true, 0},
                                           KindCase{9, 4, false, 0}, KindCase{10, 64, true, 0},
                                           KindCase{11, 3, true, 0}, KindCase{12, 2, false, 0},
                                           KindCase{13, 4, false, 0}, KindCase{14, 4, false, 100},
                                           KindCase{15, 2, false, 0}, KindCase{16, 4, false, 100}),
                         [](const auto& param_info) { return "Kind" + std::to_string(param_info.param.kind); });

TEST(ImageStatTest, TablesFourAndFiveAreSeparateHalves) {
  auto db = NewImageDB();
  // The 9s make sure that the zeros expected below were written by the read and were not there
  // before it.
  std::vector<unsigned char> ones(4096, 1), got(4096, 9);
  ASSERT_EQ(db->SetImageStat(4, ones.data(), 4096, 0), 0u);
  ASSERT_EQ(db->GetImageStat(5, got.data(), 4096, 0), 0u);
  EXPECT_EQ(got, std::vector<unsigned char>(4096, 0));
}

// One call on a database where kind 10 holds a 64-byte block; the result
// and whether it was stored.
enum class Op { kGet, kSet, kReset };
struct CodeCase {
  const char* name;
  Op op;
  int kind;
  // Passed as it stands to get and set, including zero and negative values; a reset ignores it.
  int size;
  bool null_data;
  // Compared with both the returned code and the code the database stores.
  KULONG expected;
};

class ImageStatCodeTest : public ::testing::TestWithParam<CodeCase> {};

// Makes one call beside a known block and checks three things: the returned code, the stored code,
// and that the 64 bytes of kind 10 are unchanged. A new case must therefore not store successfully
// to kind 10 or reset it.
TEST_P(ImageStatCodeTest, RefusesAndStores) {
  const CodeCase& c = GetParam();
  auto db = NewImageDB();
  std::vector<unsigned char> block(64, 5);
  ASSERT_EQ(db->SetImageStat(10, block.data(), 64, 0), 0u);
  // One byte more than the largest table, so the 0x60001 case still points at memory of the size
  // it claims. The 0xEE fill shows whether a refused read wrote to it.
  std::vector<unsigned char> buffer(0x60001, 0xEE);
  void* data = c.null_data ? nullptr : buffer.data();
  KULONG result = 0;
  switch (c.op) {
    case Op::kGet: result = db->GetImageStat(c.kind, data, c.size, 0); break;
    case Op::kSet: result = db->SetImageStat(c.kind, data, c.size, 0); break;
    case Op::kReset: result = db->ResetImageStat(c.kind, 0); break;
  }
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(db->GetErrorMessage(), c.expected);
  // A refused read writes nothing, a refused store changes nothing.
  if (c.expected != 0 && c.op == Op::kGet) {
    EXPECT_EQ(buffer[0], 0xEE);
  }
  // The refused call left its code in the database; it is cleared before the block is read back.
  db->ResetErrorMessage();
  std::vector<unsigned char> after(64);
  ASSERT_EQ(db->GetImageStat(10, after.data(), 64, 0), 0u);
  EXPECT_EQ(after, block);
}

// The same mistake gets different codes by kind and direction. A wrong size on single value 9 is
// an argument error when read but an allocation error when stored, while table 4 reports an
// argument error for a store. Resetting an absent block succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageStatCodeTest,
    ::testing::Values(
        CodeCase{"GetValueWrongSize", Op::kGet, 9, 2, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"SetValueWrongSize", Op::kSet, 9, 2, false, IDB_ERR_STAT_ALLOC},
        CodeCase{"SetShortValueWrongSize", Op::kSet, 15, 4, false, IDB_ERR_STAT_ALLOC},
        CodeCase{"GetTableWrongSize", Op::kGet, 3, 0x60001, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"SetTableWrongSize", Op::kSet, 4, 4095, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"GetAbsentBlock", Op::kGet, 7, 16, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"GetBlockLarger", Op::kGet, 10, 65, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"GetBlockSmaller", Op::kGet, 10, 63, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"SetBlockLarger", Op::kSet, 10, 65, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"SetBlockZero", Op::kSet, 11, 0, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"SetBlockNegative", Op::kSet, 7, -1, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"GetBlockZero", Op::kGet, 10, 0, false, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"GetNull", Op::kGet, 9, 4, true, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"SetNull", Op::kSet, 9, 4, true, IDB_ERR_IMAGE_STAT_ARG},
        CodeCase{"GetScanKind6", Op::kGet, 6, 12, false, IDB_ERR_BAD_SELECTOR},
        CodeCase{"SetKind8", Op::kSet, 8, 4, false, IDB_ERR_BAD_SELECTOR},
        CodeCase{"GetKind2", Op::kGet, 2, 4, false, IDB_ERR_BAD_SELECTOR},
        CodeCase{"SetKind17", Op::kSet, 17, 4, false, IDB_ERR_BAD_SELECTOR},
        CodeCase{"ResetKind6", Op::kReset, 6, 0, false, IDB_ERR_BAD_SELECTOR},
        CodeCase{"ResetKindMinus1", Op::kReset, -1, 0, false, IDB_ERR_BAD_SELECTOR},
        CodeCase{"ResetAbsentBlock", Op::kReset, 7, 0, false, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ImageStatTest, FailedBlockAllocationLeavesItAbsent) {
  auto db = NewImageDB();
  FailingAllocEnv alloc;
  std::vector<unsigned char> data(32, 3);
  {
    // Installed only after the database and the data exist, so the first allocation seen in this
    // scope, the one made to fail, belongs to the store. The closing brace restores the previous
    // environment before the checks.
    platform::ScopedEnv env(&alloc);
    alloc.FailNth(1);
    EXPECT_EQ(db->SetImageStat(7, data.data(), 32, 0), IDB_ERR_STAT_ALLOC);
  }
  EXPECT_EQ(db->GetErrorMessage(), IDB_ERR_STAT_ALLOC);
  db->ResetErrorMessage();
  // A read of an absent block gives the argument error, so the failed store left no half-made
  // block behind.
  EXPECT_EQ(db->GetImageStat(7, data.data(), 32, 0), IDB_ERR_IMAGE_STAT_ARG);
}

// With the cancel flag set, set, get and reset are refused when the last argument is 0 and run
// when it is 1.
TEST(ImageStatTest, ForceRunsPastTheGate) {
  auto db = NewImageDB();
  db->SetCancelFlag();
  std::uint32_t value = 42, got = 0;
  EXPECT_EQ(db->SetImageStat(13, &value, 4, 0), IDB_ERR_BLOCKED);
  EXPECT_EQ(db->SetImageStat(13, &value, 4, 1), 0u);
  EXPECT_EQ(db->GetImageStat(13, &got, 4, 0), IDB_ERR_BLOCKED);
  EXPECT_EQ(db->GetImageStat(13, &got, 4, 1), 0u);
  // got started at 0 and the blocked read did not report success, so 42 shows that the forced
  // store and the forced read both took effect.
  EXPECT_EQ(got, 42u);
  EXPECT_EQ(db->ResetImageStat(13, 0), IDB_ERR_BLOCKED);
  EXPECT_EQ(db->ResetImageStat(13, 1), 0u);
  // A forced failure is still stored (the cancel keeps it out here).
  EXPECT_EQ(db->GetImageStat(13, &got, 2, 1), IDB_ERR_IMAGE_STAT_ARG);
  EXPECT_EQ(db->GetErrorMessage(), 0u);
}

// Scan statistics: one call after Initialize, then the board's values.
struct ScanCase {
  const char* name;
  bool set;
  int kind;
  int size;
  std::uint32_t value;
  KULONG expected;
  std::uint32_t board[4];  // S1..S4 afterwards
};

class ScanStatTest : public ::testing::TestWithParam<ScanCase> {};

// Makes one get or set call and then reads the whole board. A new board holds 1, 5, 3, 0, so
// refused calls must leave exactly those values.
TEST_P(ScanStatTest, ReadsAndStoresByKind) {
  const ScanCase& c = GetParam();
  auto db = NewImageDB();
  // Three consecutive values let one number describe a case: 70 stores 70, 71, 72 through kind 6,
  // while the single kinds take only the first. A get uses the same array as its destination.
  std::uint32_t buffer[3] = {c.value, c.value + 1, c.value + 2};
  KULONG result = c.set ? db->SetScanStat(c.kind, buffer, c.size) : db->GetScanStat(c.kind, buffer, c.size);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(db->GetErrorMessage(), c.expected);
  db->ResetErrorMessage();
  std::uint32_t three[3], four = 0;
  // S1 to S3 can be stored one at a time through kinds 9 to 11, but reading kind 9 is refused, so
  // the check reads all three through kind 6 and S4 through kind 8.
  ASSERT_EQ(db->GetScanStat(6, three, 12), 0u);
  ASSERT_EQ(db->GetScanStat(8, &four, 4), 0u);
  EXPECT_EQ(three[0], c.board[0]);
  EXPECT_EQ(three[1], c.board[1]);
  EXPECT_EQ(three[2], c.board[2]);
  EXPECT_EQ(four, c.board[3]);
}

// An unknown kind gives a different code by direction: IDB_ERR_BAD_SELECTOR for a set,
// IDB_ERR_SCAN_STAT_KIND for a get. Single stores change one board entry and leave the other three
// at their starting values.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanStatTest,
    ::testing::Values(ScanCase{"SetThree", true, 6, 12, 70, 0, {70, 71, 72, 0}},
                      ScanCase{"SetS4", true, 8, 4, 9, 0, {1, 5, 3, 9}},
                      ScanCase{"SetS1", true, 9, 4, 9, 0, {9, 5, 3, 0}},
                      ScanCase{"SetS2", true, 10, 4, 9, 0, {1, 9, 3, 0}},
                      ScanCase{"SetS3", true, 11, 4, 9, 0, {1, 5, 9, 0}},
                      ScanCase{"SetWrongSize", true, 10, 8, 9, IDB_ERR_SCAN_STAT_ARG, {1, 5, 3, 0}},
                      ScanCase{"SetThreeWrongSize", true, 6, 4, 9, IDB_ERR_SCAN_STAT_ARG, {1, 5, 3, 0}},
                      ScanCase{"SetUnknown", true, 12, 4, 9, IDB_ERR_BAD_SELECTOR, {1, 5, 3, 0}},
                      ScanCase{"GetS1Refused", false, 9, 4, 0, IDB_ERR_SCAN_STAT_KIND, {1, 5, 3, 0}},
                      ScanCase{"GetUnknown", false, 3, 4, 0, IDB_ERR_SCAN_STAT_KIND, {1, 5, 3, 0}},
                      ScanCase{"GetWrongSize", false, 8, 2, 0, IDB_ERR_SCAN_STAT_ARG, {1, 5, 3, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korval::testing
