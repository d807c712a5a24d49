// SPDX-License-Identifier: MIT
// The ranged slot class: bounds, definition, reset and listing a range as
// the values it admits.
#include <gtest/gtest.h>
#include <korval/result_codes.h>

#include <cmath>
#include <limits>
#include <vector>

#include "param_test_values.h"
#include "paramdb/param_range.h"
#include "paramdb/range_steps.h"

namespace korval {
namespace {

// Tests a ranged slot directly through ParamRange, and the two helpers that count a range's values
// and form them one at a time. RangeValues holds the five numbers of a range as doubles, so one
// comparison works for eight element types. The typed tests go from bounds and refused definitions
// to reset and listing. The later tests pin down the numeric edges: signedness, NaN, overflow,
// zero and negative steps, and floating-point rounding. Sentinels such as -9 and -99 in the
// outputs show whether a refused call wrote anything.
struct RangeValues {
  double current, default_value, minimum, maximum, step;
};

// Widening to double loses nothing here, since 32-bit integers and floats are exactly
// representable, so the results can be compared with ==. A failed read is reported with EXPECT
// because ASSERT cannot be used in a function that returns a value.
template <typename T>
RangeValues ReadRange(const ParamRange<T>& range) {
  T c{}, d{}, lo{}, hi{}, s{};
  EXPECT_EQ(range.GetRange(&c, &d, &lo, &hi, &s), 0u);
  return {double(c), double(d), double(lo), double(hi), double(s)};
}

// The comparison is exact and has no tolerance; a NaN in any field would make it false.
bool operator==(const RangeValues& a, const RangeValues& b) {
  return a.current == b.current && a.default_value == b.default_value && a.minimum == b.minimum &&
         a.maximum == b.maximum && a.step == b.step;
}

template <typename T>
class ParamRangeTest : public ::testing::Test {};
using RangeTypes =
    ::testing::Types<signed char, unsigned char, short, unsigned short, int, unsigned int, float, double>;
TYPED_TEST_SUITE(ParamRangeTest, RangeTypes, testing::ElementNames);

TYPED_TEST(ParamRangeTest, BoundsGuardCurrentAndDefault) {
  using T = TypeParam;
  ParamRange<T> range;
  // A new range is all zeros, including its step.
  EXPECT_TRUE(ReadRange(range) == (RangeValues{0, 0, 0, 0, 0}));
  // The arguments are current, default, minimum, maximum and step. Later calls to SetCurrent and
  // SetDefault are checked against these inclusive bounds: 10 passes and 11 does not.
  ASSERT_EQ(range.SetRange(T(5), T(5), T(0), T(10), T(5)), 0u);
  EXPECT_EQ(range.SetCurrent(T(10)), 0u);
  EXPECT_EQ(range.SetCurrent(T(11)), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(range.SetDefault(T(11)), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(range.SetDefault(T(0)), 0u);
  EXPECT_TRUE(ReadRange(range) == (RangeValues{10, 0, 0, 10, 5}));

  // Refused definitions change nothing.
  EXPECT_EQ(range.SetRange(T(11), T(5), T(0), T(10), T(1)), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(range.SetRange(T(5), T(11), T(0), T(10), T(1)), PDB_ERR_OUT_OF_RANGE);
  // Here the minimum 6 exceeds the current value 5; the next call reverses the bounds, which no
  // value can satisfy.
  EXPECT_EQ(range.SetRange(T(5), T(5), T(6), T(10), T(1)), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(range.SetRange(T(5), T(5), T(10), T(0), T(1)), PDB_ERR_OUT_OF_RANGE);
  EXPECT_TRUE(ReadRange(range) == (RangeValues{10, 0, 0, 10, 5}));

  T c{}, d{}, lo{}, hi{}, s{};
  // One null output refuses the whole call, even though the other four pointers are valid.
  EXPECT_EQ(range.GetRange(&c, &d, &lo, nullptr, &s), PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(range.GetCurrent(&c), 0u);
  EXPECT_EQ(c, T(10));
  EXPECT_EQ(d, T());
  (void)hi;
}

TYPED_TEST(ParamRangeTest, ResetCollapsesToTheDefault) {
  using T = TypeParam;
  ParamRange<T> range;
  ASSERT_EQ(range.SetRange(T(9), T(3), T(0), T(10), T(3)), 0u);
  ASSERT_EQ(range.Reset(), 0u);
  // The default 3 becomes current, minimum and maximum, and the step becomes 1. The old maximum 10
  // is gone, so even 4 is refused.
  EXPECT_TRUE(ReadRange(range) == (RangeValues{3, 3, 3, 3, 1}));
  EXPECT_EQ(range.SetCurrent(T(4)), PDB_ERR_OUT_OF_RANGE);
}

TYPED_TEST(ParamRangeTest, ListsItsValues) {
  using T = TypeParam;
  ParamRange<T> range;
  // The span 10 divided by step 3 gives 3 whole steps, hence 4 values: 0, 3, 6 and 9. The maximum
  // is not listed because no step lands on it.
  ASSERT_EQ(range.SetRange(T(6), T(3), T(0), T(10), T(3)), 0u);
  T values[4] = {};
  T defaults[4] = {};
  int current_index = -9, default_index = -9, count = -9, default_count = -9;
  ASSERT_EQ(range.GetAsEnumeration(&current_index, values, 4, &count, &default_index, defaults, 4, &default_count), 0u);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(default_count, 4);
  EXPECT_EQ(std::vector<T>(values, values + 4), (std::vector<T>{T(0), T(3), T(6), T(9)}));
  EXPECT_EQ(std::vector<T>(defaults, defaults + 4), (std::vector<T>{T(0), T(3), T(6), T(9)}));
  // The indices point into the listed values: 6 is element 2 and the default 3 is element 1.
  EXPECT_EQ(current_index, 2);
  EXPECT_EQ(default_index, 1);

  // A current value off the steps leaves its index output alone.
  ASSERT_EQ(range.SetCurrent(T(7)), 0u);
  current_index = -9;
  ASSERT_EQ(range.GetAsEnumeration(&current_index, values, 4, &count, &default_index, defaults, 4, &default_count), 0u);
  EXPECT_EQ(current_index, -9);

  // Too small a buffer: refused, no count written.
  count = default_count = -9;
  // Both buffers need room for all 4 values. A caller that passes 3 gets an argument error and,
  // unlike the array reads of the database, no needed length.
  EXPECT_EQ(range.GetAsEnumeration(&current_index, values, 3, &count, &default_index, defaults, 4, &default_count),
            PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(range.GetAsEnumeration(&current_index, values, 4, &count, &default_index, defaults, 3, &default_count),
            PDB_ERR_NULL_ARGUMENT);
  EXPECT_EQ(count, -9);
  EXPECT_EQ(default_count, -9);
  EXPECT_EQ(range.GetAsEnumeration(&current_index, values, 4, &count, nullptr, defaults, 4, &default_count),
            PDB_ERR_NULL_ARGUMENT);
}

// A new range has step 0 and cannot be listed; nothing divides by zero.
TYPED_TEST(ParamRangeTest, StepZeroIsRefused) {
  using T = TypeParam;
  ParamRange<T> range;
  T values[4] = {};
  T defaults[4] = {};
  int current_index = -9, default_index = -9, count = -9, default_count = -9;
  // The step is still 0, so the refusal is about expanding the range and comes despite large
  // enough buffers.
  EXPECT_EQ(range.GetAsEnumeration(&current_index, values, 4, &count, &default_index, defaults, 4, &default_count),
            PDB_ERR_RANGE_EXPAND);
  ASSERT_EQ(range.SetRange(T(1), T(1), T(0), T(10), T(0)), 0u);  // a zero step is stored
  EXPECT_EQ(range.GetAsEnumeration(&current_index, values, 4, &count, &default_index, defaults, 4, &default_count),
            PDB_ERR_RANGE_EXPAND);
  EXPECT_EQ(count, -9);
  EXPECT_EQ(current_index, -9);
}

TEST(ParamRangeCompare, SignednessFollowsTheElementType) {
  ParamRange<unsigned char> bytes;
  // 150 held as a signed byte would be -106 and fall below the minimum, so this passes only with
  // an unsigned comparison.
  ASSERT_EQ(bytes.SetRange(0, 0, 0, 200, 1), 0u);
  EXPECT_EQ(bytes.SetCurrent(150), 0u);
  EXPECT_EQ(bytes.SetCurrent(201), PDB_ERR_OUT_OF_RANGE);
  ParamRange<signed char> chars;
  // The opposite case: -5 taken as an unsigned byte would be 251 and exceed 10.
  ASSERT_EQ(chars.SetRange(0, 0, -10, 10, 1), 0u);
  EXPECT_EQ(chars.SetCurrent(-5), 0u);
  EXPECT_EQ(chars.SetCurrent(-11), PDB_ERR_OUT_OF_RANGE);
  ParamRange<unsigned int> words;
  // As signed numbers the minimum would be 2147483647 and the maximum -1, leaving no valid value.
  ASSERT_EQ(words.SetRange(0x80000000u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 1), 0u);
  EXPECT_EQ(words.SetCurrent(0xFFFFFFFFu), 0u);
  EXPECT_EQ(words.SetCurrent(1u), PDB_ERR_OUT_OF_RANGE);
}

TEST(ParamRangeCompare, NaNFailsEveryBound) {
  // Comparisons with NaN are false, so a check that rejects on "below minimum or above maximum"
  // would let it through. A value may be accepted only when it is shown to lie inside the bounds.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ParamRange<float> range;
  EXPECT_EQ(range.SetRange(nan, 0.0f, 0.0f, 1.0f, 0.5f), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(range.SetRange(0.0f, 0.0f, nan, 1.0f, 0.5f), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(range.SetRange(0.0f, 0.0f, 0.0f, nan, 0.5f), PDB_ERR_OUT_OF_RANGE);
  ASSERT_EQ(range.SetRange(0.0f, 0.0f, 0.0f, 1.0f, 0.5f), 0u);
  EXPECT_EQ(range.SetCurrent(nan), PDB_ERR_OUT_OF_RANGE);
  EXPECT_EQ(range.SetDefault(nan), PDB_ERR_OUT_OF_RANGE);
}

// --- Counting the values of a range ----------------------------------------

struct CountCase {
  const char* name;
  // A plain function pointer lets one table mix cases for different element types.
  KULONG (*count)(int* out);
  KULONG result;
  // The count that must be written, or the sentinel -99 when the call is refused and must leave
  // the output alone.
  int expected;
};

// The bounds are long long so that the lowest int and the highest unsigned int both fit before the
// cast to T. Being template arguments, they leave a function with the signature CountCase needs.
template <typename T, long long Min, long long Max, long long Step>
KULONG CountOf(int* out) {
  return CountRangeSteps<T>(static_cast<T>(Min), static_cast<T>(Max), static_cast<T>(Step), out);
}
// 0.1f is slightly more than 0.1, so the quotient is about 9.99999985 and the count is 9 + 1 = 10.
// Dividing in float would round to 10 and give 11.
KULONG FloatTenths(int* out) { return CountRangeSteps<float>(0.0f, 1.0f, 0.1f, out); }
// In double, 1.0 / 0.1 rounds to exactly 10, so the maximum is counted too and the result is 11.
KULONG DoubleTenths(int* out) { return CountRangeSteps<double>(0.0, 1.0, 0.1, out); }
KULONG FloatQuarters(int* out) { return CountRangeSteps<float>(0.0f, 1.0f, 0.25f, out); }
// The difference of the bounds overflows float, and the number of steps is far beyond int in any
// case.
KULONG FloatWholeSpan(int* out) {
  return CountRangeSteps<float>(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), 1.0f, out);
}
KULONG FloatInfinite(int* out) {
  return CountRangeSteps<float>(0.0f, std::numeric_limits<float>::infinity(), 1.0f, out);
}
KULONG FloatNaNStep(int* out) { return CountRangeSteps<float>(0.0f, 1.0f, std::nanf(""), out); }
// Negative zero compares equal to zero, so it must be refused like any zero step.
KULONG DoubleNegativeZeroStep(int* out) { return CountRangeSteps<double>(0.0, 1.0, -0.0, out); }
// 10 / -3 truncates to -3, and adding 1 gives -2; the call still succeeds.
KULONG DoubleNegativeStep(int* out) { return CountRangeSteps<double>(0.0, 10.0, -3.0, out); }

constexpr long long kIntMin = std::numeric_limits<int>::min();
constexpr long long kIntMax = std::numeric_limits<int>::max();
constexpr long long kUintMax = std::numeric_limits<unsigned int>::max();

TEST(RangeSteps, CountsWithoutOverflowOrDivisionByZero) {
  // The count is the span divided by the step, truncated, plus 1, and must fit in int. Over the
  // whole int span of 4294967295, step 3 gives 1431655765 + 1 and is accepted, while step 2 gives
  // 2147483647 + 1 and is refused by one. The span itself exceeds int, so it cannot be computed as
  // a signed 32-bit difference.
  const CountCase cases[] = {
      {"int 0..10 step 3", CountOf<int, 0, 10, 3>, 0, 4},
      {"int 0..100 step 25", CountOf<int, 0, 100, 25>, 0, 5},
      {"int single value", CountOf<int, 7, 7, 1>, 0, 1},
      {"int negative step", CountOf<int, 0, 10, -3>, 0, -2},
      {"int step 0", CountOf<int, 0, 10, 0>, PDB_ERR_RANGE_EXPAND, -99},
      {"int whole span step 1", CountOf<int, kIntMin, kIntMax, 1>, PDB_ERR_RANGE_EXPAND, -99},
      {"int whole span step 2", CountOf<int, kIntMin, kIntMax, 2>, PDB_ERR_RANGE_EXPAND, -99},
      {"int whole span step 3", CountOf<int, kIntMin, kIntMax, 3>, 0, 1431655766},
      {"int whole span step -1", CountOf<int, kIntMin, kIntMax, -1>, PDB_ERR_RANGE_EXPAND, -99},
      {"int whole span step max", CountOf<int, kIntMin, kIntMax, kIntMax>, 0, 3},
      {"int half span step 1", CountOf<int, 0, kIntMax, 1>, PDB_ERR_RANGE_EXPAND, -99},
      {"int half span less one", CountOf<int, 1, kIntMax, 1>, 0, 2147483647},
      {"unsigned whole span step 1", CountOf<unsigned int, 0, kUintMax, 1>, PDB_ERR_RANGE_EXPAND, -99},
      {"unsigned whole span step 2", CountOf<unsigned int, 0, kUintMax, 2>, PDB_ERR_RANGE_EXPAND, -99},
      {"unsigned whole span step 3", CountOf<unsigned int, 0, kUintMax, 3>, 0, 1431655766},
      {"unsigned step 0", CountOf<unsigned int, 0, 5, 0>, PDB_ERR_RANGE_EXPAND, -99},
      {"signed char whole span", CountOf<signed char, -128, 127, 1>, 0, 256},
      {"unsigned char whole span", CountOf<unsigned char, 0, 255, 1>, 0, 256},
      {"short whole span", CountOf<short, -32768, 32767, 1>, 0, 65536},
      {"unsigned short step 0", CountOf<unsigned short, 0, 65535, 0>, PDB_ERR_RANGE_EXPAND, -99},
      {"float 0..1 step 0.1f", FloatTenths, 0, 10},
      {"double 0..1 step 0.1", DoubleTenths, 0, 11},
      {"float 0..1 step 0.25", FloatQuarters, 0, 5},
      {"float whole span", FloatWholeSpan, PDB_ERR_RANGE_EXPAND, -99},
      {"float infinite maximum", FloatInfinite, PDB_ERR_RANGE_EXPAND, -99},
      {"float NaN step", FloatNaNStep, PDB_ERR_RANGE_EXPAND, -99},
      {"double step -0.0", DoubleNegativeZeroStep, PDB_ERR_RANGE_EXPAND, -99},
      {"double negative step", DoubleNegativeStep, 0, -2},
  };
  for (const CountCase& c : cases) {
    // Set again for each case, so a refused call cannot pass on a count left by the previous one.
    int count = -99;
    EXPECT_EQ(c.count(&count), c.result) << c.name;
    EXPECT_EQ(count, c.expected) << c.name;
  }
}

TEST(RangeSteps, ValuesAreFormedWithoutOverflow) {
  // The arguments are minimum, step and index. The product 2 * 2147483647 does not fit in int, but
  // adding it to the minimum gives 2147483646, which does; the intermediate needs a wider or
  // wrapping type.
  EXPECT_EQ(RangeStepValue<int>(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 2),
            std::numeric_limits<int>::max() - 1);
  EXPECT_EQ(RangeStepValue<unsigned int>(1u, 0xFFFFFFFEu, 1), 0xFFFFFFFFu);
  EXPECT_EQ(RangeStepValue<signed char>(-128, 127, 2), 126);
  // The product is formed in double and rounded to float once, at the end.
  EXPECT_EQ(RangeStepValue<float>(0.0f, 0.1f, 3), static_cast<float>(3.0 * double(0.1f)));
}

TEST(ParamRangeListing, FloatStepsRoundAndStayWithinTheMaximum) {
  ParamRange<float> tenths;
  // The listing ends at index 9, about 0.9, because the count is 10 as in FloatTenths; the buffers
  // have one element to spare.
  ASSERT_EQ(tenths.SetRange(0.5f, 0.0f, 0.0f, 1.0f, 0.1f), 0u);
  float values[11] = {};
  float defaults[11] = {};
  int current_index = -1, default_index = -1, count = 0, default_count = 0;
  ASSERT_EQ(tenths.GetAsEnumeration(&current_index, values, 11, &count, &default_index, defaults, 11, &default_count),
            0u);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(default_index, 0);
  EXPECT_EQ(current_index, 5);  // 5 * 0.1f rounds to exactly 0.5f
  for (int i = 0; i < count; ++i) EXPECT_LE(values[i], 1.0f) << i;

  ParamRange<float> quarters;
  // 0.25 is exact in binary, so the maximum 1.0 is reached as element 4 and a capacity of 5 is
  // just enough.
  ASSERT_EQ(quarters.SetRange(1.0f, 0.25f, 0.0f, 1.0f, 0.25f), 0u);
  ASSERT_EQ(quarters.GetAsEnumeration(&current_index, values, 5, &count, &default_index, defaults, 5, &default_count),
            0u);
  EXPECT_EQ(std::vector<float>(values, values + count), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(current_index, 4);
  EXPECT_EQ(default_index, 1);
}

// A step that does not divide the span: the last value is the last step
// below the maximum; a value past it is clamped.
TEST(ParamRangeListing, ClampsAValuePastTheMaximum) {
  ParamRange<double> range;
  // 1.7 / 0.1 gives exactly 17, but 17 * 0.1 is 1.7000000000000002.
  ASSERT_EQ(range.SetRange(0.0, 0.0, 0.0, 1.7, 0.1), 0u);
  // 17 steps plus the minimum itself make 18 values.
  double values[18] = {}, defaults[18] = {};
  int current_index = -1, default_index = -1, count = 0, default_count = 0;
  ASSERT_EQ(range.GetAsEnumeration(&current_index, values, 18, &count, &default_index, defaults, 18, &default_count),
            0u);
  ASSERT_EQ(count, 18);
  // Without the clamp this element would exceed the maximum, and SetCurrent would refuse a value
  // taken from the list.
  EXPECT_EQ(values[17], 1.7);
  EXPECT_EQ(defaults[17], 1.7);
  // The element before it lies below the maximum and keeps its computed value.
  EXPECT_EQ(values[16], 16 * 0.1);
}

TEST(ParamRangeListing, NegativeStepListsNoValues) {
  ParamRange<int> range;
  ASSERT_EQ(range.SetRange(0, 0, 0, 10, -3), 0u);
  // 42 marks both buffers. The call succeeds with count -2, so callers must treat a count below 1
  // as an empty list and not use it as a size.
  int values[1] = {42};
  int defaults[1] = {42};
  int current_index = -1, default_index = -1, count = 0, default_count = 0;
  ASSERT_EQ(range.GetAsEnumeration(&current_index, values, 1, &count, &default_index, defaults, 1, &default_count), 0u);
  EXPECT_EQ(count, -2);
  EXPECT_EQ(values[0], 42);
  // Nothing is listed, so no index is written, even though the current value 0 equals the minimum.
  EXPECT_EQ(current_index, -1);
}

}  // namespace
}  // namespace korval
