// SPDX-License-Identifier: MIT
// Capability definition and query: the data, range, array and enumeration
// families, one test body over the element types of each.
#include <gtest/gtest.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include <limits>

#include "param_test_values.h"
#include "paramdb/element_traits.h"

namespace korval {
namespace {

using testing::Char8;
using testing::Element;
using testing::List;
using testing::Sample;
using testing::Samples;

// GoogleTest builds a new fixture for each test, so slot IDs can be reused from one test to the
// next without leftovers. Typed tests reach the member as this->db_ because their base class
// depends on the template parameter.
class CapabilityTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Initialize(), 0u); }
  ParamDB db_;
};

// --- Single values ---------------------------------------------------------

template <typename E>
class DataFamilyTest : public CapabilityTest {};
using DataElements =
    ::testing::Types<Element<bool>, Char8, Element<unsigned char>, Element<short>, Element<unsigned short>,
                     Element<int>, Element<unsigned int>, Element<float>, Element<double>>;
TYPED_TEST_SUITE(DataFamilyTest, DataElements, testing::ElementNames);

// Set and Get can be different types for one element, so samples are written as Set and compared
// after a cast to Get.
TYPED_TEST(DataFamilyTest, DefaultFollowsTheBoolArgument) {
  using Set = typename TypeParam::Set;
  using Get = typename TypeParam::Get;
  ParamDB& db = this->db_;
  const auto read = [&db](unsigned short id, Get* value, Get* default_value) {
    return db.GetCapabilityData(id, value, true, default_value);
  };
  const auto as_get = [](int i) { return static_cast<Get>(Sample<Set>(i)); };
  Get value{}, default_value{};

  // New slot without a default: the value is the default too.
  ASSERT_EQ(db.SetCapabilityData(1, Sample<Set>(0), false, Sample<Set>(1)), 0u);
  ASSERT_EQ(read(1, &value, &default_value), 0u);
  EXPECT_EQ(value, as_get(0));
  // Sample 1 was passed along with false, so the default must be sample 0, copied from the value.
  EXPECT_EQ(default_value, as_get(0));
  EXPECT_EQ(db.GetType(1), ElementTraits<Set>::kCode);

  // New slot with a default.
  ASSERT_EQ(db.SetCapabilityData(2, Sample<Set>(0), true, Sample<Set>(1)), 0u);
  ASSERT_EQ(read(2, &value, &default_value), 0u);
  EXPECT_EQ(value, as_get(0));
  EXPECT_EQ(default_value, as_get(1));

  // Existing slot without a default: only the current value changes.
  ASSERT_EQ(db.SetCapabilityData(2, Sample<Set>(3), false, Sample<Set>(0)), 0u);
  ASSERT_EQ(read(2, &value, &default_value), 0u);
  EXPECT_EQ(value, as_get(3));
  // Still sample 1 from the definition of slot 2; the sample 0 passed with false is ignored.
  EXPECT_EQ(default_value, as_get(1));

  // With the bool argument false the default pointer is not used.
  EXPECT_EQ(db.GetCapabilityData(2, &value, false, nullptr), 0u);
  EXPECT_EQ(db.GetCapabilityData(2, &value, true, nullptr), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(db.GetCapabilityData(2, nullptr, false, &default_value), PDB_ERR_NULL_ARGUMENT);
  // Two kinds of missing slot: ID 3 lies in the table but was not defined, while 200 lies outside
  // it.
  EXPECT_EQ(db.GetCapabilityData(3, &value, false, nullptr), PDB_ERR_NOT_DEFINED);
  EXPECT_EQ(db.GetCapabilityData(200, &value, false, nullptr), PDB_ERR_NO_PARAMETER);
}

// No numeric conversion takes place between the stored type and the caller's, even where the value
// would fit, and a refused write leaves the old value and default.
TEST_F(CapabilityTest, DataOfAnotherTypeIsRefused) {
  ASSERT_EQ(db_.SetCapabilityData(1, 3, false, 9), 0u);
  EXPECT_EQ(db_.SetCapabilityData(1, 1.0f, true, 2.0f), PDB_ERR_TYPE_MISMATCH);
  // int and unsigned int have the same width but count as different types.
  EXPECT_EQ(db_.SetCapabilityData(1, 3u, true, 4u), PDB_ERR_TYPE_MISMATCH);
  short s = 0;
  EXPECT_EQ(db_.GetCapabilityData(1, &s, false, nullptr), PDB_ERR_TYPE_MISMATCH);
  int value = 0, default_value = 0;
  ASSERT_EQ(db_.GetCapabilityData(1, &value, true, &default_value), 0u);
  EXPECT_EQ(value, 3);
  // 9 was passed with false, so the default took the value 3.
  EXPECT_EQ(default_value, 3);

  // An 8-bit value written as signed char is read as char, and written again.
  ASSERT_EQ(db_.SetCapabilityData(2, static_cast<signed char>(-5), false, static_cast<signed char>(0)), 0u);
  char c = 0;
  ASSERT_EQ(db_.GetCapabilityData(2, &c, false, nullptr), 0u);
  EXPECT_EQ(c, static_cast<char>(-5));
  EXPECT_EQ(db_.SetCapabilityData(2, static_cast<signed char>(7), false, static_cast<signed char>(0)), 0u);
  unsigned char uc = 0;
  // signed char and char share a slot type, and unsigned char has its own.
  EXPECT_EQ(db_.GetCapabilityData(2, &uc, false, nullptr), PDB_ERR_TYPE_MISMATCH);
}

// The setter takes rectangles by pointer, so null has to be refused there; the bool argument
// decides whether the default pointer is looked at.
TEST_F(CapabilityTest, RectanglesTravelWhole) {
  const DrvRect value{1.0f, 2.0f, 3.0f, 4.0f};
  const DrvRect default_value{-1.0f, -2.0f, -3.0f, -4.0f};
  // A record that would be read and is null: refused before the slot fills.
  EXPECT_EQ(db_.SetCapabilityData(1, nullptr, false, nullptr), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(db_.SetCapabilityData(1, &value, true, nullptr), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(db_.GetType(1), PDB_NONE);

  ASSERT_EQ(db_.SetCapabilityData(1, &value, false, nullptr), 0u);  // default unread
  ASSERT_EQ(db_.SetCapabilityData(2, &value, true, &default_value), 0u);
  DrvRect current{}, stored_default{};
  ASSERT_EQ(db_.GetCapabilityData(1, &current, true, &stored_default), 0u);
  EXPECT_TRUE(testing::Same(current, value));
  EXPECT_TRUE(testing::Same(stored_default, value));
  ASSERT_EQ(db_.GetCapabilityData(2, &current, true, &stored_default), 0u);
  EXPECT_TRUE(testing::Same(stored_default, default_value));
  EXPECT_EQ(db_.GetType(2), PDB_DRVRECT);
  ASSERT_EQ(db_.ResetCapability(2), 0u);
  ASSERT_EQ(db_.GetCapabilityData(2, &current, false, nullptr), 0u);
  EXPECT_TRUE(testing::Same(current, default_value));
}

// --- Ranges ----------------------------------------------------------------

template <typename T>
class RangeFamilyTest : public CapabilityTest {};
using RangeElements =
    ::testing::Types<signed char, unsigned char, short, unsigned short, int, unsigned int, float, double>;
TYPED_TEST_SUITE(RangeFamilyTest, RangeElements, testing::ElementNames);

// The current and default value of a range, through whichever query the
// element type has.
template <typename T>
KULONG ReadRangeValues(ParamDB& db, unsigned short id, T* current, T* default_value) {
  // signed char, short and int go through the current and default queries; the other element types
  // read both values in one range query. Either way a nonzero code reaches the caller unchanged.
  if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, short> || std::is_same_v<T, int>) {
    if (KULONG result = db.GetCurrentCapability(id, current, 0, nullptr)) return result;
    return db.GetDefaultCapability(id, default_value, 0, nullptr);
  } else {
    // These three are thrown away, but the query refuses null pointers when its bool argument is
    // true.
    T minimum{}, maximum{}, step{};
    return db.GetCapabilityRange(id, current, true, default_value, &minimum, &maximum, &step);
  }
}

// The bool argument means more here than for single values: true allows the range to be created
// and its bounds and default to be stored, while false merely moves the current value of an
// existing range.
TYPED_TEST(RangeFamilyTest, DefinesAndMovesTheCurrentValue) {
  using T = TypeParam;
  ParamDB& db = this->db_;
  T current{}, default_value{};
  // Without the bool argument a range cannot be created.
  EXPECT_EQ(db.SetCapabilityRange(1, T(50), false, T(50), T(0), T(100), T(10)), PDB_ERR_NO_PARAMETER);
  EXPECT_EQ(db.GetType(1), PDB_NONE);

  ASSERT_EQ(db.SetCapabilityRange(1, T(50), true, T(40), T(0), T(100), T(10)), 0u);
  EXPECT_EQ(db.GetType(1), MakeType(ElementTraits<T>::kCode, PDB_RANGE));
  // 70 is checked against the stored range of 0 to 100, not the 2 to 3 passed here, so it is
  // accepted.
  ASSERT_EQ(db.SetCapabilityRange(1, T(70), false, T(1), T(2), T(3), T(4)), 0u);  // the rest is ignored
  ASSERT_EQ(ReadRangeValues(db, 1, &current, &default_value), 0u);
  EXPECT_EQ(current, T(70));
  EXPECT_EQ(default_value, T(40));
  // One above the stored maximum of 100. The value 70 set before must survive this refusal and the
  // next.
  EXPECT_EQ(db.SetCapabilityRange(1, T(101), false, T(0), T(0), T(0), T(0)), PDB_ERR_OUT_OF_RANGE);
  if constexpr (!std::is_same_v<T, double>) {  // SetCurrentCapability has no double overload
    EXPECT_EQ(db.SetCurrentCapability(1, T(101)), PDB_ERR_OUT_OF_RANGE);
  }
  ASSERT_EQ(ReadRangeValues(db, 1, &current, &default_value), 0u);
  EXPECT_EQ(current, T(70));

  // A new range whose definition is refused stays, all zero.
  EXPECT_EQ(db.SetCapabilityRange(2, T(20), true, T(5), T(0), T(10), T(1)), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(db.GetType(2), MakeType(ElementTraits<T>::kCode, PDB_RANGE));
  // Preset to 9 so that the zeros below must have been written by the query.
  current = default_value = T(9);
  ASSERT_EQ(ReadRangeValues(db, 2, &current, &default_value), 0u);
  EXPECT_EQ(current, T(0));
  EXPECT_EQ(default_value, T(0));
  // A range of another element type is refused.
  EXPECT_EQ(db.SetCapabilityData(1, T(1), false, T(1)), PDB_ERR_TYPE_MISMATCH);
}

template <typename T>
class RangeQueryTest : public CapabilityTest {};
using RangeQueryElements = ::testing::Types<unsigned char, unsigned short, unsigned int, float, double>;
TYPED_TEST_SUITE(RangeQueryTest, RangeQueryElements, testing::ElementNames);

TYPED_TEST(RangeQueryTest, ReadsAllFiveOrTheCurrentAlone) {
  using T = TypeParam;
  ParamDB& db = this->db_;
  ASSERT_EQ(db.SetCapabilityRange(3, T(6), true, T(3), T(0), T(10), T(3)), 0u);
  T current{}, default_value{}, minimum{}, maximum{}, step{};
  ASSERT_EQ(db.GetCapabilityRange(3, &current, true, &default_value, &minimum, &maximum, &step), 0u);
  EXPECT_EQ(current, T(6));
  EXPECT_EQ(default_value, T(3));
  EXPECT_EQ(minimum, T(0));
  EXPECT_EQ(maximum, T(10));
  EXPECT_EQ(step, T(3));
  current = T(1);
  // With false the four other pointers may be null, because the current value is the one output.
  EXPECT_EQ(db.GetCapabilityRange(3, &current, false, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(current, T(6));
  current = T(1);
  // One null among the required pointers refuses the query before the current value is written, so
  // it stays at the preset 1.
  EXPECT_EQ(db.GetCapabilityRange(3, &current, true, &default_value, &minimum, nullptr, &step), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(current, T(1));
  // The cast picks the overload; a bare nullptr would fit several element types.
  EXPECT_EQ(db.GetCapabilityRange(3, static_cast<T*>(nullptr), false, nullptr, nullptr, nullptr, nullptr),
            PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(db.GetCapabilityRange(4, &current, false, nullptr, nullptr, nullptr, nullptr), PDB_ERR_NOT_DEFINED);

  // Reset collapses the range to its default.
  ASSERT_EQ(db.ResetCapability(3), 0u);
  ASSERT_EQ(db.GetCapabilityRange(3, &current, true, &default_value, &minimum, &maximum, &step), 0u);
  EXPECT_EQ(current, T(3));
  EXPECT_EQ(minimum, T(3));
  EXPECT_EQ(maximum, T(3));
  EXPECT_EQ(step, T(1));
}

// The stored element type must match exactly, whether the caller's type is narrower or wider. The
// last call passes true, yet it cannot redefine the range with another type.
TEST_F(CapabilityTest, RangeQueriesMeetOnlyTheirOwnElementType) {
  ASSERT_EQ(db_.SetCapabilityRange(1, static_cast<unsigned short>(5), true, static_cast<unsigned short>(5),
                                   static_cast<unsigned short>(0), static_cast<unsigned short>(9),
                                   static_cast<unsigned short>(1)),
            0u);
  unsigned short current = 0;
  EXPECT_EQ(db_.GetCapabilityRange(1, &current, false, nullptr, nullptr, nullptr, nullptr), 0u);
  unsigned char byte = 0;
  EXPECT_EQ(db_.GetCapabilityRange(1, &byte, false, nullptr, nullptr, nullptr, nullptr), PDB_ERR_TYPE_MISMATCH);
  unsigned int word = 0;
  EXPECT_EQ(db_.GetCapabilityRange(1, &word, false, nullptr, nullptr, nullptr, nullptr), PDB_ERR_TYPE_MISMATCH);
  EXPECT_EQ(db_.SetCapabilityRange(1, 5, true, 5, 0, 9, 1), PDB_ERR_TYPE_MISMATCH);
}

// --- Arrays ----------------------------------------------------------------

template <typename E>
class ArrayFamilyTest : public CapabilityTest {};
using ArrayElements =
    ::testing::Types<Element<bool>, Char8, Element<unsigned char>, Element<short>, Element<unsigned short>,
                     Element<int>, Element<unsigned int>, Element<float>, Element<double>, Element<wchar_t>>;
TYPED_TEST_SUITE(ArrayFamilyTest, ArrayElements, testing::ElementNames);

template <typename Get>
struct ArrayView {
  // Starts nonzero so that a view which was not filled does not look like a success.
  KULONG result = 1;
  List<Get> values;
  List<Get> defaults;
};

// The capacity applies to both lists and must not exceed 8, the size of the local arrays.
template <typename Get>
ArrayView<Get> ReadArray(ParamDB& db, unsigned short id, int capacity = 8) {
  Get values[8] = {};
  Get defaults[8] = {};
  int count = -1, default_count = -1;
  ArrayView<Get> view;
  view.result = db.GetCapabilityArray(id, values, capacity, &count, true, defaults, capacity, &default_count);
  if (view.result == 0) {
    // The counts are usable as lengths after a success; on failure they may still be -1 or may
    // exceed the buffer.
    view.values = List<Get>(values, count);
    view.defaults = List<Get>(defaults, default_count);
  }
  return view;
}

template <typename Get, typename Set>
List<Get> AsGet(const List<Set>& list) {
  // Views the same elements under the read type, so Set and Get must have the same size and
  // representation. data() also needs contiguous storage, which std::vector<bool> does not offer.
  return List<Get>(reinterpret_cast<const Get*>(list.data()), list.size());
}

// The steps build on one another in slot 1: each block starts with the lists the one before left
// behind, so their order matters.
TYPED_TEST(ArrayFamilyTest, DefinesBothListsOrTheCurrentOne) {
  using Set = typename TypeParam::Set;
  using Get = typename TypeParam::Get;
  ParamDB& db = this->db_;
  const List<Set> three = Samples<Set>(0, 3);
  const List<Set> two = Samples<Set>(2, 2);

  // New slot without a default: both lists equal.
  ASSERT_EQ(db.SetCapabilityArray(1, three.data(), 3, false, nullptr, 0), 0u);
  ArrayView<Get> view = ReadArray<Get>(db, 1);
  ASSERT_EQ(view.result, 0u);
  EXPECT_EQ(view.values, AsGet<Get>(three));
  EXPECT_EQ(view.defaults, AsGet<Get>(three));
  EXPECT_EQ(db.GetType(1), MakeType(ElementTraits<Set>::kCode, PDB_ARRAY));

  // Existing slot without a default: the default list stays.
  ASSERT_EQ(db.SetCapabilityArray(1, two.data(), 2, false, nullptr, 0), 0u);
  view = ReadArray<Get>(db, 1);
  EXPECT_EQ(view.values, AsGet<Get>(two));
  EXPECT_EQ(view.defaults, AsGet<Get>(three));

  // With a default: both replaced.
  ASSERT_EQ(db.SetCapabilityArray(1, three.data(), 3, true, two.data(), 2), 0u);
  view = ReadArray<Get>(db, 1);
  EXPECT_EQ(view.values, AsGet<Get>(three));
  EXPECT_EQ(view.defaults, AsGet<Get>(two));

  // Short buffers get the needed count.
  Get values[3] = {}, defaults[1] = {};
  int count = 0, default_count = 0;
  // The current list is checked first: 3 elements against 2 places gives its own code and the
  // needed count.
  EXPECT_EQ(db.GetCapabilityArray(1, values, 2, &count, true, defaults, 1, &default_count),
            PDB_ERR_CURRENT_BUFFER_SMALL);
  EXPECT_EQ(count, 3);
  // Now the current list fits, and the default list of 2 fails against 1 place.
  EXPECT_EQ(db.GetCapabilityArray(1, values, 3, &count, true, defaults, 1, &default_count),
            PDB_ERR_DEFAULT_BUFFER_SMALL);
  EXPECT_EQ(default_count, 2);
  EXPECT_EQ(db.GetCapabilityArray(1, values, 3, &count, false, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(db.GetCapabilityArray(1, values, 3, nullptr, false, nullptr, 0, nullptr), PDB_ERR_NULL_ARGUMENT);

  // A refused default list leaves it as it was; the new current list stays.
  EXPECT_EQ(db.SetCapabilityArray(1, two.data(), 2, true, nullptr, 1), PDB_ERR_COPY);
  view = ReadArray<Get>(db, 1);
  EXPECT_EQ(view.values, AsGet<Get>(two));
  EXPECT_EQ(view.defaults, AsGet<Get>(two));
  // Here the null list is the current one, and the values stay as they were.
  EXPECT_EQ(db.SetCapabilityArray(1, nullptr, 1, true, two.data(), 2), PDB_ERR_COPY);
  EXPECT_EQ(ReadArray<Get>(db, 1).values, AsGet<Get>(two));
}

TEST_F(CapabilityTest, ArraysOfAnotherTypeAreRefused) {
  const wchar_t text[] = L"abc";
  ASSERT_EQ(db_.SetCapabilityArray(1, text, 4, false, nullptr, 0), 0u);
  const short shorts[] = {1, 2};
  EXPECT_EQ(db_.SetCapabilityArray(1, shorts, 2, false, nullptr, 0), PDB_ERR_TYPE_MISMATCH);
  char chars[4] = {};
  int count = 0;
  EXPECT_EQ(db_.GetCapabilityArray(1, chars, 4, &count, false, nullptr, 0, nullptr), PDB_ERR_TYPE_MISMATCH);
  EXPECT_EQ(db_.GetCapabilityArray(2, chars, 4, &count, false, nullptr, 0, nullptr), PDB_ERR_NOT_DEFINED);
}

// --- Enumerations ----------------------------------------------------------

template <typename T>
class EnumerationFamilyTest : public CapabilityTest {};
using EnumerationQueryElements = ::testing::Types<bool, unsigned char, unsigned short, unsigned int, float, double>;
TYPED_TEST_SUITE(EnumerationFamilyTest, EnumerationQueryElements, testing::ElementNames);

template <typename T>
struct EnumerationView {
  KULONG result = 1;
  // -9 marks an output as untouched. It differs from -1, which the query itself reports as the
  // current index of an empty enumeration.
  int current_index = -9, default_index = -9, count = -9, default_count = -9;
  List<T> values, defaults;
};

// On failure the lists stay empty but the raw counts and indexes are kept, so callers can check
// what the query wrote.
template <typename T>
EnumerationView<T> ReadEnumeration(ParamDB& db, unsigned short id, int capacity = 8) {
  T values[8] = {};
  T defaults[8] = {};
  EnumerationView<T> view;
  view.result = db.GetCapabilityEnumeration(id, &view.current_index, false, values, capacity, &view.count,
                                            &view.default_index, defaults, capacity, &view.default_count);
  if (view.result == 0) {
    view.values = List<T>(values, view.count);
    view.defaults = List<T>(defaults, view.default_count);
  }
  return view;
}

// For enumerations the bool argument governs creation: with false an existing one still has its
// lists and indexes replaced together, unlike arrays, whose default list stays.
TYPED_TEST(EnumerationFamilyTest, DefinesAndRedefinesWhole) {
  using T = TypeParam;
  ParamDB& db = this->db_;
  const List<T> three = {Sample<T>(0), Sample<T>(1), Sample<T>(2)};
  const List<T> two = Samples<T>(1, 2);
  EXPECT_EQ(db.SetCapabilityEnumeration(1, 0, false, three.data(), 3, 0, three.data(), 3), PDB_ERR_NO_PARAMETER);
  EXPECT_EQ(db.GetType(1), PDB_NONE);

  // A first definition with a bad index leaves a new, empty enumeration.
  EXPECT_EQ(db.SetCapabilityEnumeration(1, 1, true, three.data(), 3, 2, two.data(), 2), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(db.GetType(1), MakeType(ElementTraits<T>::kCode, PDB_ENUMERATION));
  EnumerationView<T> view = ReadEnumeration<T>(db, 1);
  ASSERT_EQ(view.result, 0u);
  EXPECT_EQ(view.count, 0);
  EXPECT_EQ(view.current_index, -1);
  ASSERT_EQ(db.SetCapabilityEnumeration(1, 1, true, three.data(), 3, 1, two.data(), 2), 0u);
  view = ReadEnumeration<T>(db, 1);
  ASSERT_EQ(view.result, 0u);
  EXPECT_EQ(view.current_index, 1);
  EXPECT_EQ(view.default_index, 1);
  EXPECT_EQ(view.values, three);
  EXPECT_EQ(view.defaults, two);

  // Without the bool argument an existing enumeration is redefined whole.
  ASSERT_EQ(db.SetCapabilityEnumeration(1, 0, false, two.data(), 2, 0, three.data(), 3), 0u);
  view = ReadEnumeration<T>(db, 1);
  EXPECT_EQ(view.current_index, 0);
  EXPECT_EQ(view.default_index, 0);
  EXPECT_EQ(view.values, two);
  EXPECT_EQ(view.defaults, three);

  // A refused redefinition changes nothing.
  EXPECT_EQ(db.SetCapabilityEnumeration(1, 3, false, three.data(), 3, 0, three.data(), 3), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(db.SetCapabilityEnumeration(1, 0, false, three.data(), 3, -1, three.data(), 3), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(db.SetCapabilityEnumeration(1, 0, false, nullptr, 3, 0, three.data(), 3), PDB_ERR_NULL_ARGUMENT);
  const EnumerationView<T> after = ReadEnumeration<T>(db, 1);
  EXPECT_EQ(after.current_index, 0);
  EXPECT_EQ(after.values, two);
  EXPECT_EQ(after.defaults, three);

  // Short buffers: both counts written.
  const EnumerationView<T> small = ReadEnumeration<T>(db, 1, 2);
  EXPECT_EQ(small.result, PDB_ERR_ENUMERATION_BUFFER_SMALL);
  EXPECT_EQ(small.count, 2);
  EXPECT_EQ(small.default_count, 3);
  EXPECT_EQ(small.current_index, -9);
}

TEST_F(CapabilityTest, ARangeAnswersAsAnEnumeration) {
  // (100 - 0) / 25 + 1 gives 5 values, and the indexes follow as 50 / 25 = 2 and 100 / 25 = 4. The
  // same value list serves as current and default.
  ASSERT_EQ(db_.SetCapabilityRange(1, 50u, true, 100u, 0u, 100u, 25u), 0u);
  EnumerationView<unsigned int> view = ReadEnumeration<unsigned int>(db_, 1);
  ASSERT_EQ(view.result, 0u);
  EXPECT_EQ(view.count, 5);
  EXPECT_EQ(view.values, (List<unsigned int>{0, 25, 50, 75, 100}));
  EXPECT_EQ(view.defaults, view.values);
  EXPECT_EQ(view.current_index, 2);
  EXPECT_EQ(view.default_index, 4);

  // 4 places for 5 values: a range gives a different code from the one a stored enumeration gives,
  // and leaves the count unwritten, so a caller cannot learn the needed size from it.
  view = ReadEnumeration<unsigned int>(db_, 1, 4);
  EXPECT_EQ(view.result, PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(view.count, -9);

  // A range of another element type, and a plain value, do not answer.
  float floats[8] = {};
  int current_index = 0, default_index = 0, count = 0, default_count = 0;
  EXPECT_EQ(db_.GetCapabilityEnumeration(1, &current_index, true, floats, 8, &count, &default_index, floats, 8,
                                         &default_count),
            PDB_ERR_TYPE_MISMATCH);
  ASSERT_EQ(db_.SetParam(2, 7u), 0u);
  EXPECT_EQ(ReadEnumeration<unsigned int>(db_, 2).result, PDB_ERR_TYPE_MISMATCH);
  EXPECT_EQ(ReadEnumeration<unsigned int>(db_, 3).result, PDB_ERR_NOT_DEFINED);
}

// Defining a range does not check that it can be listed; a zero step or too many values come to
// light when it is read as an enumeration.
TEST_F(CapabilityTest, RangesThatCannotBeListed) {
  // Refused definition: the new range keeps step 0.
  EXPECT_EQ(db_.SetCapabilityRange(1, 20u, true, 5u, 0u, 10u, 1u), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ReadEnumeration<unsigned int>(db_, 1).result, PDB_ERR_RANGE_EXPAND);
  // A zero step given on purpose.
  ASSERT_EQ(db_.SetCapabilityRange(2, 0.5f, true, 0.5f, 0.0f, 1.0f, 0.0f), 0u);
  EXPECT_EQ(ReadEnumeration<float>(db_, 2).result, PDB_ERR_RANGE_EXPAND);
  // The whole unsigned span has 2^32 values: more than an int counts.
  const unsigned int top = std::numeric_limits<unsigned int>::max();
  ASSERT_EQ(db_.SetCapabilityRange(3, 0u, true, 0u, 0u, top, 1u), 0u);
  const EnumerationView<unsigned int> view = ReadEnumeration<unsigned int>(db_, 3);
  EXPECT_EQ(view.result, PDB_ERR_RANGE_EXPAND);
  EXPECT_EQ(view.count, -9);
  // Step 3 counts, but no buffer holds the values.
  ASSERT_EQ(db_.SetCapabilityRange(4, 0u, true, 0u, 0u, top, 3u), 0u);
  EXPECT_EQ(ReadEnumeration<unsigned int>(db_, 4).result, PDB_ERR_NULL_ARGUMENT);
  // A float range 0 to 1 by 0.1f lists 10 values.
  ASSERT_EQ(db_.SetCapabilityRange(5, 0.0f, true, 0.0f, 0.0f, 1.0f, 0.1f), 0u);
  const EnumerationView<float> tenths = ReadEnumeration<float>(db_, 5, 8);
  EXPECT_EQ(tenths.result, PDB_ERR_NULL_ARGUMENT);  // 10 values do not fit 8
}

}  // namespace
}  // namespace korval
