// SPDX-License-Identifier: MIT
// How a range of parameter values is listed: the number of values from a
// minimum to a maximum by a step, and the value at each position. Integer
// and floating element types count differently: integers divide exactly
// (truncating toward zero); floats divide in double precision and truncate,
// so 0 to 1 by 0.1f gives 10 values, since 1 / 0.1f lies just below 10.
//
// Thread rule: pure functions.
#ifndef KORVAL_PARAMDB_RANGE_STEPS_H_
#define KORVAL_PARAMDB_RANGE_STEPS_H_

#include <korval/result_codes.h>
#include <korval/types.h>

#include <cstdint>
#include <limits>
#include <type_traits>

namespace korval {

// Counts the values of the range into `*count`: 0, or PDB_ERR_RANGE_EXPAND
// when the step is 0 or the count does not fit in an int (for floats also
// a NaN or an infinite span). A negative step gives a count of 0 or less,
// which lists no values.
template <typename T>
KULONG CountRangeSteps(T minimum, T maximum, T step, int* count) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
  if (step == 0) return PDB_ERR_RANGE_EXPAND;
  if constexpr (std::is_floating_point_v<T>) {
    const double steps =
        (static_cast<double>(maximum) - static_cast<double>(minimum)) / static_cast<double>(step) + 1.0;
    // Truncation toward zero must land in int; a NaN fails both tests.
    if (!(steps > -2147483649.0 && steps < 2147483648.0)) return PDB_ERR_RANGE_EXPAND;
    *count = static_cast<int>(steps);
  } else {
    // 64-bit arithmetic holds the span of every 32-bit type exactly.
    const std::int64_t steps =
        (static_cast<std::int64_t>(maximum) - static_cast<std::int64_t>(minimum)) / static_cast<std::int64_t>(step) + 1;
    if (steps < std::numeric_limits<int>::min() || steps > std::numeric_limits<int>::max()) {
      return PDB_ERR_RANGE_EXPAND;
    }
    *count = static_cast<int>(steps);
  }
  return 0;
}

// The value at position `index` of the listed range: minimum + index * step,
// computed without overflow for integers; for float, the index is first
// made a float and the sum is formed in double precision.
template <typename T>
T RangeStepValue(T minimum, T step, int index) {
  if constexpr (std::is_same_v<T, float>) {
    return static_cast<float>(static_cast<double>(static_cast<float>(index)) * static_cast<double>(step) +
                              static_cast<double>(minimum));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(index) * step + minimum;
  } else {
    return static_cast<T>(static_cast<std::int64_t>(minimum) +
                          static_cast<std::int64_t>(index) * static_cast<std::int64_t>(step));
  }
}

}  // namespace korval

#endif  // KORVAL_PARAMDB_RANGE_STEPS_H_
