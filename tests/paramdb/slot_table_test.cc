// SPDX-License-Identifier: MIT
// The slot table's life and the plain GetParam / SetParam parameters.
#include <gtest/gtest.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include <cwchar>

namespace {

// Drives ParamDB through its public calls, first the life of the slot table and then plain values,
// strings and lists. The table tests each build their own ParamDB, because they check what callers
// see before Initialize, after SetListSize and after ClearList; the later tests share a fixture
// that initializes a new one each time. A slot takes its type from the first set that reaches it,
// and later calls are judged against that type. Calls answer 0 for success, so ASSERT_EQ guards
// the steps that later expectations rest on.
TEST(SlotTable, NoTableBeforeInitialize) {
  ParamDB db;
  int value = 0;
  EXPECT_EQ(db.GetParam(0, &value), PDB_ERR_NO_PARAMETER);
  EXPECT_EQ(db.SetParam(0, 1), PDB_ERR_NO_PARAMETER);
  EXPECT_EQ(db.GetType(0), PDB_NONE);
  EXPECT_EQ(db.ResetCapability(0), PDB_ERR_NO_PARAMETER);
  EXPECT_EQ(db.Free(), 0u);
}

// 145 slots means IDs 0 to 144, so 144 and 145 probe both sides of the limit. An empty slot inside
// the table answers PDB_ERR_NOT_DEFINED to a reader and accepts a first write; an ID outside it is
// PDB_ERR_NO_PARAMETER for both.
TEST(SlotTable, InitializeMakes145EmptySlots) {
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  int value = 0;
  EXPECT_EQ(db.GetParam(144, &value), PDB_ERR_NOT_DEFINED);
  EXPECT_EQ(db.SetParam(144, 3), 0u);
  EXPECT_EQ(db.SetParam(145, 3), PDB_ERR_NO_PARAMETER);
  EXPECT_EQ(db.GetType(144), PDB_INT);
  EXPECT_EQ(db.GetType(145), PDB_NONE);
  EXPECT_EQ(db.GetType(0), PDB_NONE);

  // A second Initialize starts over with empty slots.
  ASSERT_EQ(db.Initialize(), 0u);
  EXPECT_EQ(db.GetType(144), PDB_NONE);
}

TEST(SlotTable, SetListSizeChoosesTheSize) {
  ParamDB db;
  ASSERT_EQ(db.SetListSize(3), 0u);
  EXPECT_EQ(db.SetParam(2, 1u), 0u);
  EXPECT_EQ(db.SetParam(3, 1u), PDB_ERR_NO_PARAMETER);
  ASSERT_EQ(db.SetListSize(70000), 0u);
  // Slot 2 was written under the old size, so this shows that resizing drops the old contents
  // rather than carrying them over.
  EXPECT_EQ(db.GetType(2), PDB_NONE);
  // 65535 is the largest 16-bit ID and still lies inside a table of 70000 slots.
  EXPECT_EQ(db.SetParam(65535, 1u), 0u);
  EXPECT_EQ(db.GetType(65535), PDB_UINT);

  // Size 0 clears the table all the same.
  EXPECT_EQ(db.SetListSize(0), PDB_ERR_NO_PARAMETER);
  EXPECT_EQ(db.GetType(65535), PDB_NONE);
  EXPECT_EQ(db.SetParam(0, 1u), PDB_ERR_NO_PARAMETER);
  // A table whose byte count does not fit in 32 bits.
  EXPECT_EQ(db.SetListSize(0xFFFFFFFFu), PDB_ERR_LIST_ALLOC);
  EXPECT_EQ(db.SetParam(0, 1u), PDB_ERR_NO_PARAMETER);
}

TEST(SlotTable, ClearListEmptiesTheTable) {
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  ASSERT_EQ(db.SetParam(1, L"kept", 5), 0u);
  ASSERT_EQ(db.SetCapabilityRange(2, 1.5, true, 1.5, 0.0, 2.0, 0.5), 0u);
  db.ClearList();
  EXPECT_EQ(db.GetType(1), PDB_NONE);
  // ClearList removes the table itself, not just its contents: a write to an empty slot would have
  // succeeded.
  EXPECT_EQ(db.SetParam(1, 1), PDB_ERR_NO_PARAMETER);
  ASSERT_EQ(db.Initialize(), 0u);
  EXPECT_EQ(db.GetType(1), PDB_NONE);
  EXPECT_EQ(db.GetType(2), PDB_NONE);
  db.ClearList();
  db.ClearList();  // twice is harmless
}

// --- Plain parameters -----------------------------------------------------

class PlainParamTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on a database
  // without a table.
  void SetUp() override { ASSERT_EQ(db_.Initialize(), 0u); }
  ParamDB db_;
};

// The first set fills both the current and the default value, later ones only the current. After
// 10 and then 20 the default still reads 10, and ResetCapability brings 10 back.
TEST_F(PlainParamTest, TheFirstValueBecomesTheDefault) {
  ASSERT_EQ(db_.SetParam(5, 10), 0u);
  ASSERT_EQ(db_.SetParam(5, 20), 0u);
  int value = 0;
  ASSERT_EQ(db_.GetParam(5, &value), 0u);
  EXPECT_EQ(value, 20);
  int default_value = 0;
  ASSERT_EQ(db_.GetDefaultCapability(5, &default_value, 0, nullptr), 0u);
  EXPECT_EQ(default_value, 10);
  EXPECT_EQ(db_.GetType(5), PDB_INT);
  ASSERT_EQ(db_.ResetCapability(5), 0u);
  ASSERT_EQ(db_.GetParam(5, &value), 0u);
  EXPECT_EQ(value, 10);

  const unsigned int first[] = {1, 2, 3};
  const unsigned int second[] = {9};
  ASSERT_EQ(db_.SetParam(6, first, 3), 0u);
  // The shorter list changes the current count from 3 to 1, while the default keeps three elements
  // for the reset below.
  ASSERT_EQ(db_.SetParam(6, second, 1), 0u);
  unsigned int list[4] = {};
  int count = 0;
  ASSERT_EQ(db_.GetParam(6, list, 4, &count), 0u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[0], 9u);
  ASSERT_EQ(db_.ResetCapability(6), 0u);
  ASSERT_EQ(db_.GetParam(6, list, 4, &count), 0u);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(list[2], 3u);
}

TEST_F(PlainParamTest, EachOverloadMeetsOnlyItsOwnType) {
  ASSERT_EQ(db_.SetParam(5, 10), 0u);
  EXPECT_EQ(db_.SetParam(5, 1.5f), PDB_ERR_TYPE_MISMATCH);
  EXPECT_EQ(db_.SetParam(5, 7u), PDB_ERR_TYPE_MISMATCH);
  float f = 0.0f;
  EXPECT_EQ(db_.GetParam(5, &f), PDB_ERR_TYPE_MISMATCH);
  int list[2] = {};
  int count = -1;
  EXPECT_EQ(db_.GetParam(5, list, 2, &count), PDB_ERR_TYPE_MISMATCH);
  // The -1 survives because a type mismatch is refused before the count is written.
  EXPECT_EQ(count, -1);
  int value = 0;
  ASSERT_EQ(db_.GetParam(5, &value), 0u);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(db_.GetParam(5, static_cast<int*>(nullptr)), PDB_ERR_NULL_ARGUMENT);

  ASSERT_EQ(db_.SetParam(7, 2.5f), 0u);
  ASSERT_EQ(db_.GetParam(7, &f), 0u);
  EXPECT_EQ(f, 2.5f);
  unsigned int u = 0;
  // 4000000000 is above the largest 32-bit int, 2147483647, so it would not survive a detour
  // through a signed value.
  ASSERT_EQ(db_.SetParam(8, 4000000000u), 0u);
  ASSERT_EQ(db_.GetParam(8, &u), 0u);
  EXPECT_EQ(u, 4000000000u);

  // A range is not a plain value, though it is readable as an enumeration.
  ASSERT_EQ(db_.SetCapabilityRange(9, 5, true, 5, 0, 10, 1), 0u);
  EXPECT_EQ(db_.GetParam(9, &value), PDB_ERR_TYPE_MISMATCH);
  EXPECT_EQ(db_.SetParam(9, 6), PDB_ERR_TYPE_MISMATCH);
}

TEST_F(PlainParamTest, StringsKeepExactlyTheirCount) {
  ASSERT_EQ(db_.SetParam(10, "abc", 4), 0u);  // with the terminating zero
  char text[8] = {};
  int count = 0;
  // Four elements do not fit in three, yet the needed count is still reported, so a caller can
  // size its buffer and try again.
  EXPECT_EQ(db_.GetParam(10, text, 3, &count), PDB_ERR_CURRENT_BUFFER_SMALL);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(db_.GetParam(10, text, 8, &count), 0u);
  EXPECT_EQ(count, 4);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(db_.GetType(10), 0x102);

  ASSERT_EQ(db_.SetParam(11, L"wide", 4), 0u);  // without it
  wchar_t wide[8] = {L'x', L'x', L'x', L'x', L'x', L'x'};
  ASSERT_EQ(db_.GetParam(11, wide, 8, &count), 0u);
  EXPECT_EQ(count, 4);
  // The fifth element is still the 'x' from before the call, which proves that no terminating zero
  // is added to a string stored without one.
  EXPECT_EQ(std::wmemcmp(wide, L"widex", 5), 0);
  EXPECT_EQ(db_.GetParam(11, text, 8, &count), PDB_ERR_TYPE_MISMATCH);
  EXPECT_EQ(db_.SetParam(10, L"abc", 4), PDB_ERR_TYPE_MISMATCH);

  // A char string and a signed char array are one slot type.
  signed char bytes[8] = {};
  int current_count = 0;
  ASSERT_EQ(db_.GetCurrentCapability(10, bytes, 8, &current_count), 0u);
  EXPECT_EQ(current_count, 4);
  EXPECT_EQ(bytes[1], 'b');
  const signed char replaced[] = {'x', 'y', 0};
  ASSERT_EQ(db_.SetCapabilityArray(10, replaced, 3, false, nullptr, 0), 0u);
  ASSERT_EQ(db_.GetParam(10, text, 8, &count), 0u);
  EXPECT_STREQ(text, "xy");
}

TEST_F(PlainParamTest, RefusedListsChangeNothing) {
  const int first[] = {4, 5};
  ASSERT_EQ(db_.SetParam(12, first, 2), 0u);
  EXPECT_EQ(db_.SetParam(12, static_cast<const int*>(nullptr), 3), PDB_ERR_COPY);
  // The pointer is valid here and only the count is bad, which has its own code, apart from that
  // of a null source.
  EXPECT_EQ(db_.SetParam(12, first, -1), PDB_ERR_CURRENT_ALLOC);
  int list[4] = {};
  int count = 0;
  ASSERT_EQ(db_.GetParam(12, list, 4, &count), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[1], 5);

  // An empty list is a value too.
  ASSERT_EQ(db_.SetParam(12, first, 0), 0u);
  ASSERT_EQ(db_.GetParam(12, list, 4, &count), 0u);
  EXPECT_EQ(count, 0);

  // A new slot whose first list is refused keeps its type and empty lists.
  EXPECT_EQ(db_.SetParam(13, static_cast<const float*>(nullptr), 2), PDB_ERR_COPY);
  // The slot is created before the copy is tried, so the refused call still fixes the type as
  // float array, 0x105.
  EXPECT_EQ(db_.GetType(13), 0x105);
  float floats[2] = {};
  ASSERT_EQ(db_.GetParam(13, floats, 2, &count), 0u);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(db_.ResetCapability(13), PDB_ERR_NO_PARAMETER);  // it never got a default list
}

}  // namespace
