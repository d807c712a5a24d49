// SPDX-License-Identifier: MIT
// The single-value, array and enumeration slot classes on their own.
#include <gtest/gtest.h>
#include <korval/result_codes.h>

#include "param_test_values.h"
#include "paramdb/param_array.h"
#include "paramdb/param_data.h"
#include "paramdb/param_enumeration.h"
#include "paramdb/param_range.h"

namespace korval {
namespace {

using testing::List;
using testing::Same;
using testing::Sample;
using testing::Samples;

// --- Type codes ---------------------------------------------------------

struct TypeCase {
  // Printed on a mismatch, since the cases share one loop and the codes alone would not tell which
  // class failed.
  const char* name;
  // Taken from a temporary object while the table is being built, so the loop below only compares.
  PDB_TYPE actual;
  // Written as a plain number, so the table pins the numeric codes themselves and not just their
  // names.
  int expected;
};

TEST(SlotClassTypes, EveryClassAnswersItsCode) {
  // The low byte is the element code and the bits above it the kind: none for single values, 0x100
  // for arrays, 0x200 for ranges, 0x400 for enumerations. An int is 4, so its range is 0x204 and
  // its enumeration 0x404. The type rules compare these codes, so an element must keep the same
  // low byte in each kind.
  const TypeCase cases[] = {
      {"data bool", ParamData<bool>().GetType(), 1},
      {"data signed char", ParamData<signed char>().GetType(), 2},
      {"data short", ParamData<short>().GetType(), 3},
      {"data int", ParamData<int>().GetType(), 4},
      {"data float", ParamData<float>().GetType(), 5},
      {"data unsigned char", ParamData<unsigned char>().GetType(), 6},
      {"data unsigned short", ParamData<unsigned short>().GetType(), 7},
      {"data unsigned int", ParamData<unsigned int>().GetType(), 8},
      {"data double", ParamData<double>().GetType(), 9},
      {"data DrvRect", ParamData<DrvRect>().GetType(), 11},
      {"range signed char", ParamRange<signed char>().GetType(), 0x202},
      {"range short", ParamRange<short>().GetType(), 0x203},
      {"range int", ParamRange<int>().GetType(), 0x204},
      {"range float", ParamRange<float>().GetType(), 0x205},
      {"range unsigned char", ParamRange<unsigned char>().GetType(), 0x206},
      {"range unsigned short", ParamRange<unsigned short>().GetType(), 0x207},
      {"range unsigned int", ParamRange<unsigned int>().GetType(), 0x208},
      {"range double", ParamRange<double>().GetType(), 0x209},
      {"array bool", ParamArray<bool>().GetType(), 0x101},
      {"array signed char", ParamArray<signed char>().GetType(), 0x102},
      {"array short", ParamArray<short>().GetType(), 0x103},
      {"array int", ParamArray<int>().GetType(), 0x104},
      {"array float", ParamArray<float>().GetType(), 0x105},
      {"array unsigned char", ParamArray<unsigned char>().GetType(), 0x106},
      {"array unsigned short", ParamArray<unsigned short>().GetType(), 0x107},
      {"array unsigned int", ParamArray<unsigned int>().GetType(), 0x108},
      {"array double", ParamArray<double>().GetType(), 0x109},
      {"array wchar_t", ParamArray<wchar_t>().GetType(), 0x10A},
      {"enumeration bool", ParamEnumeration<bool>().GetType(), 0x401},
      {"enumeration signed char", ParamEnumeration<signed char>().GetType(), 0x402},
      {"enumeration short", ParamEnumeration<short>().GetType(), 0x403},
      {"enumeration int", ParamEnumeration<int>().GetType(), 0x404},
      {"enumeration float", ParamEnumeration<float>().GetType(), 0x405},
      {"enumeration unsigned char", ParamEnumeration<unsigned char>().GetType(), 0x406},
      {"enumeration unsigned short", ParamEnumeration<unsigned short>().GetType(), 0x407},
      {"enumeration unsigned int", ParamEnumeration<unsigned int>().GetType(), 0x408},
      {"enumeration double", ParamEnumeration<double>().GetType(), 0x409},
  };
  for (const TypeCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  // The base class stands for a slot without a value: it has no type, and resetting it succeeds
  // with nothing to do.
  EXPECT_EQ(ParamBASE().GetType(), PDB_NONE);
  EXPECT_EQ(ParamBASE().Reset(), 0u);
}

// --- ParamData ----------------------------------------------------------

template <typename T>
class ParamDataTest : public ::testing::Test {};
using DataTypes = ::testing::Types<bool, signed char, unsigned char, short, unsigned short, int, unsigned int, float,
                                   double, DrvRect>;
// Within korval, testing:: finds the project's own helpers, which is why GoogleTest names are
// written with leading colons.
TYPED_TEST_SUITE(ParamDataTest, DataTypes, testing::ElementNames);

TYPED_TEST(ParamDataTest, StartsAtZeroAndResetsToTheDefault) {
  ParamData<TypeParam> data;
  // Both outputs are filled with a sample beforehand, so the comparisons with TypeParam() test
  // what the getters write and not the initial state of the variables.
  TypeParam current = Sample<TypeParam>(1);
  TypeParam default_value = Sample<TypeParam>(1);
  ASSERT_EQ(data.GetCurrent(&current), 0u);
  ASSERT_EQ(data.GetDefault(&default_value), 0u);
  EXPECT_TRUE(Same(current, TypeParam()));
  EXPECT_TRUE(Same(default_value, TypeParam()));

  // Default and current get different samples, numbers 2 and 3. Reading back sample 3 and then,
  // after Reset, sample 2 shows that SetCurrent leaves the default alone and that Reset copies
  // from default to current.
  ASSERT_EQ(data.SetDefault(Sample<TypeParam>(2)), 0u);
  ASSERT_EQ(data.SetCurrent(Sample<TypeParam>(3)), 0u);
  ASSERT_EQ(data.GetCurrent(&current), 0u);
  EXPECT_TRUE(Same(current, Sample<TypeParam>(3)));
  ASSERT_EQ(data.Reset(), 0u);
  ASSERT_EQ(data.GetCurrent(&current), 0u);
  EXPECT_TRUE(Same(current, Sample<TypeParam>(2)));

  // Unlike Reset, Clear also forgets the default, so both values are back at zero.
  data.Clear();
  ASSERT_EQ(data.GetCurrent(&current), 0u);
  ASSERT_EQ(data.GetDefault(&default_value), 0u);
  EXPECT_TRUE(Same(current, TypeParam()));
  EXPECT_TRUE(Same(default_value, TypeParam()));
}

TYPED_TEST(ParamDataTest, NullOutputsAreRefused) {
  ParamData<TypeParam> data;
  EXPECT_EQ(data.GetCurrent(nullptr), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(data.GetDefault(nullptr), PDB_ERR_NULL_ARGUMENT);
}

// --- ParamArray ---------------------------------------------------------

template <typename T>
class ParamArrayTest : public ::testing::Test {};
using ArrayTypes = ::testing::Types<bool, signed char, unsigned char, short, unsigned short, int, unsigned int, float,
                                    double, wchar_t>;
TYPED_TEST_SUITE(ParamArrayTest, ArrayTypes, testing::ElementNames);

// Reads the current list into a local buffer of 8 elements, so capacity must not be above 8. A
// failure gives an empty list, just as a stored empty list does; callers tell the two apart by the
// result code.
template <typename T>
List<T> ReadCurrent(const ParamArray<T>& array, int capacity, KULONG* result) {
  T buffer[8] = {};
  int count = -7;
  *result = array.GetCurrent(buffer, capacity, &count);
  // The count is used only after success, because a call that fails may leave it at -7 or set it
  // to a length larger than the buffer.
  return *result == 0 ? List<T>(buffer, count) : List<T>();
}

TYPED_TEST(ParamArrayTest, ListsReadBackWithTheirCounts) {
  ParamArray<TypeParam> array;
  const List<TypeParam> three = Samples<TypeParam>(0, 3);
  ASSERT_EQ(array.SetCurrent(three.data(), 3), 0u);

  TypeParam buffer[4] = {};
  int count = -1;
  // Capacity 2 is one short of the three stored elements. The call fails but still reports 3, the
  // size the caller needs.
  EXPECT_EQ(array.GetCurrent(buffer, 2, &count), PDB_ERR_CURRENT_BUFFER_SMALL);
  EXPECT_EQ(count, 3);
  KULONG result = 1;
  // A capacity equal to the length is enough: three elements fit in three places.
  EXPECT_EQ(ReadCurrent(array, 3, &result), three);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(ReadCurrent(array, 4, &result), three);

  EXPECT_EQ(array.GetCurrent(nullptr, 4, &count), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(array.GetCurrent(buffer, 4, nullptr), PDB_ERR_NULL_ARGUMENT);
  // The default list is apart: still empty.
  EXPECT_EQ(array.GetDefault(buffer, 4, &count), 0u);
  EXPECT_EQ(count, 0);
  // Even an empty list does not fit a negative capacity, since 0 is greater than -1. The default
  // getter has its own code for this, apart from the one for the current list.
  EXPECT_EQ(array.GetDefault(buffer, -1, &count), PDB_ERR_DEFAULT_BUFFER_SMALL);
  EXPECT_EQ(count, 0);
}

TYPED_TEST(ParamArrayTest, AnEmptyListIsValid) {
  ParamArray<TypeParam> array;
  const List<TypeParam> two = Samples<TypeParam>(0, 2);
  ASSERT_EQ(array.SetCurrent(two.data(), 2), 0u);
  // A null source is accepted when the count is 0, as there is nothing to copy; with a count of 2
  // it is PDB_ERR_COPY.
  ASSERT_EQ(array.SetCurrent(nullptr, 0), 0u);
  KULONG result = 1;
  EXPECT_TRUE(ReadCurrent(array, 4, &result).empty());
  EXPECT_EQ(result, 0u);
  // An empty default list still counts as a default list.
  ASSERT_EQ(array.SetDefault(nullptr, 0), 0u);
  // The current list is filled again so that the emptiness seen after Reset can only come from the
  // default list.
  ASSERT_EQ(array.SetCurrent(two.data(), 2), 0u);
  EXPECT_EQ(array.Reset(), 0u);
  EXPECT_TRUE(ReadCurrent(array, 4, &result).empty());
}

// A failed set keeps the list it would have replaced.
TYPED_TEST(ParamArrayTest, RefusedSetsKeepTheOldList) {
  ParamArray<TypeParam> array;
  const List<TypeParam> three = Samples<TypeParam>(0, 3);
  ASSERT_EQ(array.SetCurrent(three.data(), 3), 0u);
  ASSERT_EQ(array.SetDefault(three.data(), 3), 0u);

  EXPECT_EQ(array.SetCurrent(nullptr, 2), PDB_ERR_COPY);
  // A negative count is reported as a failed allocation, with separate codes for the current and
  // the default list.
  EXPECT_EQ(array.SetCurrent(three.data(), -1), PDB_ERR_CURRENT_ALLOC);
  EXPECT_EQ(array.SetDefault(nullptr, 2), PDB_ERR_COPY);
  EXPECT_EQ(array.SetDefault(three.data(), -1), PDB_ERR_DEFAULT_ALLOC);
  // More bytes than 32 bits can count: refused before any allocation.
  if (sizeof(TypeParam) >= 4) {
    // 0x40000000 elements of 4 bytes are 0x100000000 bytes, one more than 32 bits can hold; 8-byte
    // elements need twice that. Elements of 1 or 2 bytes would still fit, hence the condition. The
    // source holds only three elements, so the refusal must also come before any copying.
    EXPECT_EQ(array.SetCurrent(three.data(), 0x40000000), PDB_ERR_CURRENT_ALLOC);
  }

  KULONG result = 1;
  EXPECT_EQ(ReadCurrent(array, 3, &result), three);
  TypeParam buffer[3] = {};
  int count = 0;
  EXPECT_EQ(array.GetDefault(buffer, 3, &count), 0u);
  EXPECT_EQ(count, 3);
}

TYPED_TEST(ParamArrayTest, ResetCopiesTheDefaultList) {
  ParamArray<TypeParam> array;
  TypeParam buffer[4] = {};
  int count = 0;
  // No default list yet: refused, the current list stays.
  const List<TypeParam> two = Samples<TypeParam>(0, 2);
  ASSERT_EQ(array.SetCurrent(two.data(), 2), 0u);
  EXPECT_EQ(array.Reset(), PDB_ERR_NO_PARAMETER);
  KULONG result = 1;
  EXPECT_EQ(ReadCurrent(array, 4, &result), two);

  // Longer default list: reallocated.
  const List<TypeParam> four = Samples<TypeParam>(0, 4);
  ASSERT_EQ(array.SetDefault(four.data(), 4), 0u);
  EXPECT_EQ(array.Reset(), 0u);
  EXPECT_EQ(ReadCurrent(array, 4, &result), four);

  // Same length: copied in place.
  const List<TypeParam> other = {Sample<TypeParam>(3), Sample<TypeParam>(2), Sample<TypeParam>(1),
                                 Sample<TypeParam>(0)};
  // The same samples in reverse order keep the length at 4, so the reset has only contents to
  // replace and no size to change.
  ASSERT_EQ(array.SetCurrent(other.data(), 4), 0u);
  EXPECT_EQ(array.Reset(), 0u);
  ASSERT_EQ(array.GetCurrent(buffer, 4, &count), 0u);
  EXPECT_EQ(List<TypeParam>(buffer, count), four);
}

TEST(ParamArrayStrings, StoreExactlyTheGivenElements) {
  ParamArray<wchar_t> text;
  ASSERT_EQ(text.SetCurrent(L"abc", 4), 0u);  // with the terminating zero
  // The buffer starts with 'x' so that a zero at index 3 must have come from the stored list.
  wchar_t buffer[8] = {L'x', L'x', L'x', L'x', L'x'};
  int count = 0;
  ASSERT_EQ(text.GetCurrent(buffer, 8, &count), 0u);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(buffer[3], L'\0');
  ASSERT_EQ(text.SetCurrent(L"abc", 3), 0u);  // without it
  wchar_t again[8] = {L'x', L'x', L'x', L'x'};
  ASSERT_EQ(text.GetCurrent(again, 8, &count), 0u);
  EXPECT_EQ(count, 3);
  // The place after the third element is untouched: the array stores three elements and adds no
  // terminator of its own.
  EXPECT_EQ(again[3], L'x');
}

// --- ParamEnumeration ---------------------------------------------------

template <typename T>
class ParamEnumerationTest : public ::testing::Test {};
using EnumerationTypes =
    ::testing::Types<bool, signed char, unsigned char, short, unsigned short, int, unsigned int, float, double>;
TYPED_TEST_SUITE(ParamEnumerationTest, EnumerationTypes, testing::ElementNames);

// Gathers all that GetEnumeration hands back, so that two states can be compared field by field.
// The lists are filled only when result is 0.
template <typename T>
struct EnumerationView {
  KULONG result = 1;
  // -9 is neither a valid index nor the -1 that means no selection, so an output that was never
  // written stands out. The same holds for the three fields below.
  int current_index = -9;
  int default_index = -9;
  int count = -9;
  int default_count = -9;
  List<T> values;
  List<T> default_values;
};

// Takes a snapshot through one GetEnumeration call. The same capacity goes to both lists and must
// not exceed 8, the size of the local arrays.
template <typename T>
EnumerationView<T> Read(const ParamEnumeration<T>& enumeration, int capacity = 8) {
  EnumerationView<T> view;
  T values[8] = {};
  T defaults[8] = {};
  view.result = enumeration.GetEnumeration(&view.current_index, values, capacity, &view.count, &view.default_index,
                                           defaults, capacity, &view.default_count);
  if (view.result == 0) {
    view.values = List<T>(values, view.count);
    view.default_values = List<T>(defaults, view.default_count);
  }
  return view;
}

TYPED_TEST(ParamEnumerationTest, ANewEnumerationSelectsNothing) {
  ParamEnumeration<TypeParam> enumeration;
  const EnumerationView<TypeParam> view = Read(enumeration);
  ASSERT_EQ(view.result, 0u);
  // -1 means that nothing is selected. Without a selection there is no value to return, so both
  // value getters below answer with the index code.
  EXPECT_EQ(view.current_index, -1);
  EXPECT_EQ(view.default_index, -1);
  EXPECT_EQ(view.count, 0);
  TypeParam value{};
  EXPECT_EQ(enumeration.GetCurrentValue(&value), PDB_ERR_ENUMERATION_INDEX);
  EXPECT_EQ(enumeration.GetDefaultValue(&value), PDB_ERR_ENUMERATION_INDEX);
}

TYPED_TEST(ParamEnumerationTest, DefinesListsAndSelectsValues) {
  ParamEnumeration<TypeParam> enumeration;
  // A bool has just two values, so two elements is the longest list without repeats that works for
  // all the element types.
  const List<TypeParam> values = Samples<TypeParam>(0, 2);
  const List<TypeParam> defaults = Samples<TypeParam>(0, 2);
  // The arguments are index, list and count for the current side, then the same for the default
  // side. The indices 1 and 0 differ, so mixing up the two sides would show.
  ASSERT_EQ(enumeration.SetEnumeration(1, values.data(), 2, 0, defaults.data(), 2), 0u);
  const EnumerationView<TypeParam> view = Read(enumeration);
  ASSERT_EQ(view.result, 0u);
  EXPECT_EQ(view.current_index, 1);
  EXPECT_EQ(view.default_index, 0);
  EXPECT_EQ(view.values, values);
  EXPECT_EQ(view.default_values, defaults);

  TypeParam value{};
  ASSERT_EQ(enumeration.GetCurrentValue(&value), 0u);
  EXPECT_EQ(value, values[1]);
  // A valid element is selected here, yet a null output still gets the index code; GetCurrentIndex
  // below answers null with PDB_ERR_NULL_ARGUMENT instead.
  EXPECT_EQ(enumeration.GetCurrentValue(nullptr), PDB_ERR_ENUMERATION_INDEX);
  // Setting by value looks the value up in the current list and selects its position, so values[0]
  // moves the index from 1 to 0.
  ASSERT_EQ(enumeration.SetCurrentValue(values[0]), 0u);
  int index = -1;
  ASSERT_EQ(enumeration.GetCurrentIndex(&index), 0u);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(enumeration.GetCurrentIndex(nullptr), PDB_ERR_NULL_ARGUMENT);

  // With two elements the valid indices are 0 and 1. 2 is the first one past the end, and -1
  // cannot be set although a new enumeration starts with it.
  EXPECT_EQ(enumeration.SetCurrentIndex(2), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(enumeration.SetDefaultIndex(-1), PDB_ERR_OUT_OF_RANGE);
  ASSERT_EQ(enumeration.SetDefaultIndex(1), 0u);
  // The current index is 0 and the default has just become 1, so the 1 read below comes from the
  // reset.
  ASSERT_EQ(enumeration.Reset(), 0u);
  ASSERT_EQ(enumeration.GetCurrentIndex(&index), 0u);
  EXPECT_EQ(index, 1);
}

// A refused definition leaves both lists and both indices as they were.
TYPED_TEST(ParamEnumerationTest, RefusedDefinitionsChangeNothing) {
  ParamEnumeration<TypeParam> enumeration;
  const List<TypeParam> values = Samples<TypeParam>(0, 2);
  ASSERT_EQ(enumeration.SetEnumeration(1, values.data(), 2, 0, values.data(), 2), 0u);
  const EnumerationView<TypeParam> before = Read(enumeration);

  // Three elements against the two stored: a definition that was applied in part would show in the
  // counts as well as in the values.
  const List<TypeParam> three = Samples<TypeParam>(1, 3);
  // Each refused call breaks one argument and keeps the others valid. Three elements allow indices
  // 0 to 2, so 3 is just past the end, first on the current and then on the default side.
  EXPECT_EQ(enumeration.SetEnumeration(3, three.data(), 3, 0, three.data(), 3), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(enumeration.SetEnumeration(0, three.data(), 3, 3, three.data(), 3), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(enumeration.SetEnumeration(-1, three.data(), 3, 0, three.data(), 3), PDB_ERR_OUT_OF_RANGE);
  // A null list with a count is PDB_ERR_NULL_ARGUMENT here, whereas ParamArray answers
  // PDB_ERR_COPY to the same input.
  EXPECT_EQ(enumeration.SetEnumeration(0, nullptr, 3, 0, three.data(), 3), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(enumeration.SetEnumeration(0, three.data(), 3, 0, nullptr, 3), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(enumeration.SetEnumeration(0, three.data(), -1, 0, three.data(), 3), PDB_ERR_CURRENT_ALLOC);
  EXPECT_EQ(enumeration.SetEnumeration(0, three.data(), 3, 0, three.data(), -1), PDB_ERR_DEFAULT_ALLOC);
  // An empty list has no element to select.
  EXPECT_EQ(enumeration.SetEnumeration(0, three.data(), 0, 0, three.data(), 3), PDB_ERR_OUT_OF_RANGE);

  const EnumerationView<TypeParam> after = Read(enumeration);
  EXPECT_EQ(after.current_index, before.current_index);
  EXPECT_EQ(after.default_index, before.default_index);
  EXPECT_EQ(after.values, before.values);
  EXPECT_EQ(after.default_values, before.default_values);
}

TYPED_TEST(ParamEnumerationTest, ShortBuffersGetBothCountsAndNothingCopied) {
  ParamEnumeration<TypeParam> enumeration;
  // Sample 0 stands at both ends, with index 2 selected below, to set up the duplicate lookup at
  // the end of this test.
  const List<TypeParam> three = {Sample<TypeParam>(0), Sample<TypeParam>(1), Sample<TypeParam>(0)};
  const List<TypeParam> two = Samples<TypeParam>(0, 2);
  ASSERT_EQ(enumeration.SetEnumeration(2, three.data(), 3, 1, two.data(), 2), 0u);
  int current_index = -5;
  int default_index = -5;
  int count = 0;
  int default_count = 0;
  // Filled with sample 1 while the stored list begins with sample 0, so a copied first element
  // would be noticed.
  TypeParam values[2] = {Sample<TypeParam>(1), Sample<TypeParam>(1)};
  TypeParam defaults[2] = {};
  // Only the current list is too long, 3 against a capacity of 2; the default list would fit. The
  // whole call is refused all the same, with both counts written and the current index left at -5.
  EXPECT_EQ(enumeration.GetEnumeration(&current_index, values, 2, &count, &default_index, defaults, 2, &default_count),
            PDB_ERR_ENUMERATION_BUFFER_SMALL);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(default_count, 2);
  EXPECT_EQ(current_index, -5);
  EXPECT_EQ(values[0], Sample<TypeParam>(1));
  EXPECT_EQ(enumeration.GetEnumeration(nullptr, values, 2, &count, &default_index, defaults, 2, &default_count),
            PDB_ERR_NULL_ARGUMENT);

  // The first equal element wins; a missing value keeps the index.
  ASSERT_EQ(enumeration.SetCurrentValue(Sample<TypeParam>(0)), 0u);
  int index = -1;
  ASSERT_EQ(enumeration.GetCurrentIndex(&index), 0u);
  // Index 2 was selected and its element equals sample 0 too. Ending at 0 shows that the lookup
  // takes the first match from the front, even when the present selection already matches.
  EXPECT_EQ(index, 0);
}

TEST(ParamEnumerationValues, ExactComparisonForFloats) {
  ParamEnumeration<float> enumeration;
  const float values[] = {0.1f, 0.2f, 0.3f};
  ASSERT_EQ(enumeration.SetEnumeration(0, values, 3, 0, values, 3), 0u);
  int index = -1;
  ASSERT_EQ(enumeration.SetCurrentValue(0.3f), 0u);
  ASSERT_EQ(enumeration.GetCurrentIndex(&index), 0u);
  EXPECT_EQ(index, 2);
  // Moves the selection away to index 0 first, so that the next call has to find 0.3 again to get
  // back to 2.
  ASSERT_EQ(enumeration.SetCurrentValue(0.1f), 0u);
  ASSERT_EQ(enumeration.SetCurrentValue(static_cast<float>(0.3)), 0u);
  ASSERT_EQ(enumeration.GetCurrentIndex(&index), 0u);
  EXPECT_EQ(index, 2);
  // Off by only 0.00001, yet refused: values are compared exactly, with no tolerance.
  EXPECT_EQ(enumeration.SetCurrentValue(0.30001f), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(enumeration.SetDefaultValue(0.5f), PDB_ERR_OUT_OF_RANGE);
  // Neither refused value moved the selection, which is still at index 2.
  ASSERT_EQ(enumeration.GetCurrentIndex(&index), 0u);
  EXPECT_EQ(index, 2);
}

TEST(ParamEnumerationValues, ResetWithoutDefaultListIsRefused) {
  ParamEnumeration<int> enumeration;
  EXPECT_EQ(enumeration.Reset(), PDB_ERR_NO_PARAMETER);
  int index = 0;
  ASSERT_EQ(enumeration.GetCurrentIndex(&index), 0u);
  // The refused reset leaves the enumeration without a selection rather than at some first index.
  EXPECT_EQ(index, -1);
}

}  // namespace
}  // namespace korval
