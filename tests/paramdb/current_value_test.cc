// SPDX-License-Identifier: MIT
// Current and default values of any slot kind: GetCurrentCapability,
// GetDefaultCapability, SetCurrentCapability and ResetCapability.
#include <gtest/gtest.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include <cwchar>

#include "param_test_values.h"

namespace korval {
namespace {

using testing::List;
using testing::Sample;
using testing::Samples;

// Checks how a slot's current and default values are read, overwritten and reset when it holds a
// single value, an enumeration, a range or an array. The fixture builds a new ParamDB for each
// test, so slot numbers can be reused from one test to the next. A test defines a slot, changes or
// resets it, then reads it back through GetCurrentCapability or GetDefaultCapability. Two
// scenarios run for eight element types; the others cover widening, wide strings, selection by
// value and collapsed ranges. Several refused writes are followed by a second read, which shows
// that the stored value survived.
class CurrentValueTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test works on a database that did
  // not initialize.
  void SetUp() override { ASSERT_EQ(db_.Initialize(), 0u); }
  ParamDB db_;
};

// Expected values come from Sample, so they differ by type: Sample(0) and Sample(1) are -10 and -3
// for int, 100 and 107 for unsigned int, -2.0 and -0.5 for float, and false and true for bool.
template <typename T>
class CurrentValueFamilyTest : public CurrentValueTest {};
using CurrentElements =
    ::testing::Types<bool, signed char, short, int, float, unsigned char, unsigned short, unsigned int>;
TYPED_TEST_SUITE(CurrentValueFamilyTest, CurrentElements, testing::ElementNames);

TYPED_TEST(CurrentValueFamilyTest, CapacityAndCountChooseListOrValue) {
  using T = TypeParam;
  // The base class depends on the template parameter, so db_ is only found through this->.
  ParamDB& db = this->db_;
  ASSERT_EQ(db.SetCapabilityData(1, Sample<T>(1), true, Sample<T>(0)), 0u);
  const List<T> list = Samples<T>(0, 3);
  const List<T> defaults = Samples<T>(1, 2);
  // The current list has three elements and the default list two, so the counts read back below
  // tell which list was returned.
  ASSERT_EQ(db.SetCapabilityArray(2, list.data(), 3, true, defaults.data(), 2), 0u);

  T value{};
  // The sentinel -1 shows that a single-value read leaves the count alone even when a count
  // pointer is passed.
  int count = -1;
  // A single value: capacity 0 or no count pointer.
  ASSERT_EQ(db.GetCurrentCapability(1, &value, 0, &count), 0u);
  EXPECT_EQ(value, Sample<T>(1));
  EXPECT_EQ(count, -1);
  ASSERT_EQ(db.GetDefaultCapability(1, &value, 4, nullptr), 0u);
  EXPECT_EQ(value, Sample<T>(0));
  // A positive capacity together with a count pointer asks for a list, and slot 1 holds a single
  // value.
  EXPECT_EQ(db.GetCurrentCapability(1, &value, 4, &count), PDB_ERR_TYPE_MISMATCH);
  EXPECT_EQ(db.GetCurrentCapability(1, static_cast<T*>(nullptr), 0, nullptr), PDB_ERR_NULL_ARGUMENT);

  // An array: a capacity and a count pointer.
  T buffer[4] = {};
  // Capacity 0 asks for a single value although a count pointer is given, so the array slot
  // refuses it.
  EXPECT_EQ(db.GetCurrentCapability(2, buffer, 0, &count), PDB_ERR_TYPE_MISMATCH);
  ASSERT_EQ(db.GetCurrentCapability(2, buffer, 4, &count), 0u);
  EXPECT_EQ(List<T>(buffer, count), list);
  ASSERT_EQ(db.GetDefaultCapability(2, buffer, 4, &count), 0u);
  EXPECT_EQ(List<T>(buffer, count), defaults);
  // When the buffer is too small the count still receives the needed length, 3 here and 2 for the
  // default list, so a caller can allocate and retry. The two lists report different error codes.
  EXPECT_EQ(db.GetCurrentCapability(2, buffer, 2, &count), PDB_ERR_CURRENT_BUFFER_SMALL);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(db.GetDefaultCapability(2, buffer, 1, &count), PDB_ERR_DEFAULT_BUFFER_SMALL);
  EXPECT_EQ(count, 2);
  // A negative capacity is an argument error; it is not treated like capacity 0.
  EXPECT_EQ(db.GetCurrentCapability(2, buffer, -1, &count), PDB_ERR_NULL_ARGUMENT);
  // Slot 3 exists but was never filled, while 145 lies beyond the table; the two cases have
  // different codes.
  EXPECT_EQ(db.GetCurrentCapability(3, &value, 0, nullptr), PDB_ERR_NOT_DEFINED);
  EXPECT_EQ(db.GetCurrentCapability(145, &value, 0, nullptr), PDB_ERR_NO_PARAMETER);
}

TYPED_TEST(CurrentValueFamilyTest, WritesTheCurrentValueOfEveryKind) {
  using T = TypeParam;
  ParamDB& db = this->db_;
  T value{};
  // Single value.
  ASSERT_EQ(db.SetCapabilityData(1, Sample<T>(0), false, Sample<T>(0)), 0u);
  ASSERT_EQ(db.SetCurrentCapability(1, Sample<T>(1)), 0u);
  ASSERT_EQ(db.GetCurrentCapability(1, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, Sample<T>(1));
  // Slot 1 was defined with Sample(0) and then changed to Sample(1), so only a real reset brings
  // Sample(0) back.
  ASSERT_EQ(db.ResetCapability(1), 0u);
  ASSERT_EQ(db.GetCurrentCapability(1, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, Sample<T>(0));

  // Enumeration: the first equal element is selected.
  const List<T> values = {Sample<T>(0), Sample<T>(1), Sample<T>(1)};
  ASSERT_EQ(db.SetCapabilityEnumeration(2, 0, true, values.data(), 3, 0, values.data(), 3), 0u);
  ASSERT_EQ(db.SetCurrentCapability(2, Sample<T>(1)), 0u);
  ASSERT_EQ(db.GetCurrentCapability(2, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, Sample<T>(1));
  ASSERT_EQ(db.GetDefaultCapability(2, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, Sample<T>(0));
  // For an enumeration a null output pointer gives the index error, not the null-argument error
  // that a single-value slot returns.
  EXPECT_EQ(db.GetCurrentCapability(2, static_cast<T*>(nullptr), 0, nullptr), PDB_ERR_ENUMERATION_INDEX);
  ASSERT_EQ(db.ResetCapability(2), 0u);
  ASSERT_EQ(db.GetCurrentCapability(2, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, Sample<T>(0));

  // Array: a single value is refused; a list replaces the current list only.
  const List<T> list = Samples<T>(0, 2);
  // No default list is passed. The initial list then serves as the default too, which is why the
  // default read and the reset below both return it.
  ASSERT_EQ(db.SetCapabilityArray(3, list.data(), 2, false, nullptr, 0), 0u);
  EXPECT_EQ(db.SetCurrentCapability(3, Sample<T>(0)), PDB_ERR_TYPE_MISMATCH);
  // One element replaces two, so the count must shrink to 1 as well as the content change.
  const List<T> replacement = {Sample<T>(3)};
  ASSERT_EQ(db.SetCurrentCapability(3, replacement.data(), 1), 0u);
  T buffer[4] = {};
  int count = 0;
  ASSERT_EQ(db.GetCurrentCapability(3, buffer, 4, &count), 0u);
  EXPECT_EQ(List<T>(buffer, count), replacement);
  ASSERT_EQ(db.GetDefaultCapability(3, buffer, 4, &count), 0u);
  EXPECT_EQ(List<T>(buffer, count), list);
  EXPECT_EQ(db.SetCurrentCapability(3, replacement.data(), 0), PDB_ERR_NULL_ARGUMENT);
  // The cast selects the overload for T. A null source with a positive count fails as a copy
  // error, whereas a zero count is an argument error; the read that follows shows neither touched
  // the current list.
  EXPECT_EQ(db.SetCurrentCapability(3, static_cast<const T*>(nullptr), 2), PDB_ERR_COPY);
  ASSERT_EQ(db.GetCurrentCapability(3, buffer, 4, &count), 0u);
  EXPECT_EQ(List<T>(buffer, count), replacement);
  ASSERT_EQ(db.ResetCapability(3), 0u);
  ASSERT_EQ(db.GetCurrentCapability(3, buffer, 4, &count), 0u);
  EXPECT_EQ(List<T>(buffer, count), list);

  // A list never creates a slot; a single value needs a filled one.
  EXPECT_EQ(db.SetCurrentCapability(4, list.data(), 2), PDB_ERR_NOT_DEFINED);
  EXPECT_EQ(db.SetCurrentCapability(4, Sample<T>(0)), PDB_ERR_NOT_DEFINED);
  // The refused writes must not leave a type behind, or the slot would look defined.
  EXPECT_EQ(db.GetType(4), PDB_NONE);
  EXPECT_EQ(db.SetCurrentCapability(1, list.data(), 2), PDB_ERR_TYPE_MISMATCH);
}

TEST_F(CurrentValueTest, AnIntReadWidensAShort) {
  ASSERT_EQ(db_.SetCapabilityData(1, static_cast<short>(-2), false, static_cast<short>(0)), 0u);
  int value = 0;
  // The sign must be carried over: -2 read without sign extension would come back as 65534.
  ASSERT_EQ(db_.GetCurrentCapability(1, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, -2);
  // Only the int read widens; an unsigned short of the same size is still a mismatch.
  unsigned short unsigned_value = 0;
  EXPECT_EQ(db_.GetCurrentCapability(1, &unsigned_value, 0, nullptr), PDB_ERR_TYPE_MISMATCH);
  // Writing never widens.
  EXPECT_EQ(db_.SetCurrentCapability(1, 5), PDB_ERR_TYPE_MISMATCH);

  // Also for a range and an enumeration of short, and their defaults.
  ASSERT_EQ(db_.SetCapabilityRange(2, static_cast<short>(-300), true, static_cast<short>(-1), static_cast<short>(-1000),
                                   static_cast<short>(0), static_cast<short>(1)),
            0u);
  ASSERT_EQ(db_.GetCurrentCapability(2, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, -300);
  ASSERT_EQ(db_.GetDefaultCapability(2, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, -1);
  // -32768 is the lowest short, so a lost sign would show as 32768. Index 0 is current and index 1
  // the default.
  const short shorts[] = {-32768, 7};
  ASSERT_EQ(db_.SetCapabilityEnumeration(3, 0, true, shorts, 2, 1, shorts, 2), 0u);
  ASSERT_EQ(db_.GetCurrentCapability(3, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, -32768);
  ASSERT_EQ(db_.GetDefaultCapability(3, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, 7);
  // A short array is not an int array.
  ASSERT_EQ(db_.SetCapabilityArray(4, shorts, 2, false, nullptr, 0), 0u);
  int list[2] = {};
  int count = 0;
  EXPECT_EQ(db_.GetCurrentCapability(4, list, 2, &count), PDB_ERR_TYPE_MISMATCH);
}

TEST_F(CurrentValueTest, WideStringsNeedACapacityAndACount) {
  // Lengths include the terminator: "now" counts 4 and "before" counts 7, so a buffer of 8 holds
  // either.
  ASSERT_EQ(db_.SetCapabilityArray(1, L"now", 4, true, L"before", 7), 0u);
  wchar_t text[8] = {};
  int count = 0;
  // Refused before the slot is looked at, even without a table entry.
  EXPECT_EQ(db_.GetCurrentCapability(1, text, 0, &count), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(db_.GetCurrentCapability(1, text, 8, nullptr), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(db_.GetCurrentCapability(999, text, 0, &count), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(db_.GetDefaultCapability(999, text, 0, &count), PDB_ERR_NULL_ARGUMENT);
  ASSERT_EQ(db_.GetCurrentCapability(1, text, 8, &count), 0u);
  EXPECT_EQ(count, 4);
  EXPECT_STREQ(text, L"now");
  ASSERT_EQ(db_.GetDefaultCapability(1, text, 8, &count), 0u);
  EXPECT_EQ(count, 7);
  EXPECT_STREQ(text, L"before");
  ASSERT_EQ(db_.SetCurrentCapability(1, L"later", 6), 0u);
  ASSERT_EQ(db_.GetCurrentCapability(1, text, 8, &count), 0u);
  EXPECT_STREQ(text, L"later");

  // Where wchar_t is four bytes wide these elements have the same size as characters, yet the
  // element type still decides.
  const unsigned int words[] = {1, 2};
  ASSERT_EQ(db_.SetCapabilityArray(2, words, 2, false, nullptr, 0), 0u);
  EXPECT_EQ(db_.GetDefaultCapability(2, text, 8, &count), PDB_ERR_TYPE_MISMATCH);
}

TEST_F(CurrentValueTest, EnumerationSelectsByValue) {
  const unsigned int values[] = {75, 150, 300};
  // Index 1 is current, giving 150, and index 0 is the default, giving 75.
  ASSERT_EQ(db_.SetCapabilityEnumeration(1, 1, true, values, 3, 0, values, 3), 0u);
  unsigned int value = 0;
  ASSERT_EQ(db_.GetCurrentCapability(1, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, 150u);
  ASSERT_EQ(db_.SetCurrentCapability(1, 300u), 0u);
  ASSERT_EQ(db_.GetCurrentCapability(1, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, 300u);
  // 200 lies between two listed values but equals none, so it is refused and 300 stays selected.
  EXPECT_EQ(db_.SetCurrentCapability(1, 200u), PDB_ERR_OUT_OF_RANGE);
  ASSERT_EQ(db_.GetCurrentCapability(1, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, 300u);

  // An enumeration created without a valid selection has no current value.
  EXPECT_EQ(db_.SetCapabilityEnumeration(2, 5, true, values, 3, 0, values, 3), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(db_.GetCurrentCapability(2, &value, 0, nullptr), PDB_ERR_ENUMERATION_INDEX);
  EXPECT_EQ(db_.SetCurrentCapability(2, 75u), PDB_ERR_OUT_OF_RANGE);  // its lists are empty
}

TEST_F(CurrentValueTest, ResetCollapsesARange) {
  // The arguments after the slot are current 40, a flag for the default, default 20, minimum 0,
  // maximum 100 and step 10. Both bounds are inclusive: 100 is accepted and 101 refused.
  ASSERT_EQ(db_.SetCapabilityRange(1, 40u, true, 20u, 0u, 100u, 10u), 0u);
  EXPECT_EQ(db_.SetCurrentCapability(1, 101u), PDB_ERR_OUT_OF_RANGE);
  ASSERT_EQ(db_.SetCurrentCapability(1, 100u), 0u);
  ASSERT_EQ(db_.ResetCapability(1), 0u);
  unsigned int current = 0, default_value = 0, minimum = 0, maximum = 0, step = 0;
  ASSERT_EQ(db_.GetCapabilityRange(1, &current, true, &default_value, &minimum, &maximum, &step), 0u);
  EXPECT_EQ(current, 20u);
  EXPECT_EQ(minimum, 20u);
  EXPECT_EQ(maximum, 20u);
  EXPECT_EQ(step, 1u);
  // 30 was valid before the reset. The bounds are now 20 to 20, so a caller must define the range
  // again before it can store anything but 20.
  EXPECT_EQ(db_.SetCurrentCapability(1, 30u), PDB_ERR_OUT_OF_RANGE);

  EXPECT_EQ(db_.ResetCapability(2), PDB_ERR_NO_PARAMETER);    // empty
  EXPECT_EQ(db_.ResetCapability(145), PDB_ERR_NO_PARAMETER);  // beyond the table
}

}  // namespace
}  // namespace korval
