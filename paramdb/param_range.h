// SPDX-License-Identifier: MIT
// ParamRange<T>: a ranged parameter, a current and a default value that lie
// between a minimum and a maximum, with a step. Exists for signed char
// (also reached as char), unsigned char, short, unsigned short, int,
// unsigned int, float and double; comparisons are those of the element type
// (a NaN fails every bound). A new range holds 0 in all five members.
//
// Thread rule: as ParamBASE; ParamDB's lock covers every call.
#ifndef KORVAL_PARAMDB_PARAM_RANGE_H_
#define KORVAL_PARAMDB_PARAM_RANGE_H_

#include <korval/result_codes.h>
#include <korval/types.h>

#include "paramdb/element_traits.h"
#include "paramdb/param_data.h"
#include "paramdb/range_steps.h"

namespace korval {

template <typename T>
class ParamRange : public ParamData<T> {
  static_assert(ElementTraits<T>::kHasRange, "no range parameter of this element type");

 public:
  ParamRange() : m_Minimum(), m_Maximum(), m_Step() {}

  PDB_TYPE GetType() const override { return MakeType(ElementTraits<T>::kCode, PDB_RANGE); }
  // Collapses the range to its default: current, minimum and maximum :=
  // default, step := 1; 0.
  KULONG Reset() override {
    this->m_Current = this->m_Default;
    m_Minimum = this->m_Default;
    m_Maximum = this->m_Default;
    m_Step = T(1);
    return 0;
  }
  // current := value if it lies within the bounds: 0; else
  // PDB_ERR_OUT_OF_RANGE and no change.
  KULONG SetCurrent(T value) override {
    if (!Admits(value)) return PDB_ERR_OUT_OF_RANGE;
    this->m_Current = value;
    return 0;
  }
  // The same rule for the default.
  KULONG SetDefault(T value) override {
    if (!Admits(value)) return PDB_ERR_OUT_OF_RANGE;
    this->m_Default = value;
    return 0;
  }
  // Stores all five when minimum <= current, default <= maximum: 0; else
  // PDB_ERR_OUT_OF_RANGE and no change. Any step is stored as given.
  virtual KULONG SetRange(T current, T default_value, T minimum, T maximum, T step) {
    if (!Within(current, minimum, maximum) || !Within(default_value, minimum, maximum)) return PDB_ERR_OUT_OF_RANGE;
    this->m_Current = current;
    this->m_Default = default_value;
    m_Minimum = minimum;
    m_Maximum = maximum;
    m_Step = step;
    return 0;
  }
  // Copies all five out: 0, or PDB_ERR_NULL_ARGUMENT and nothing written if
  // any pointer is null.
  virtual KULONG GetRange(T* current, T* default_value, T* minimum, T* maximum, T* step) const {
    if (current == nullptr || default_value == nullptr || minimum == nullptr || maximum == nullptr || step == nullptr) {
      return PDB_ERR_NULL_ARGUMENT;
    }
    *current = this->m_Current;
    *default_value = this->m_Default;
    *minimum = m_Minimum;
    *maximum = m_Maximum;
    *step = m_Step;
    return 0;
  }
  // Lists every admitted value (minimum, minimum + step, ... up to the
  // maximum) into both lists, with the positions of the current and the
  // default value; an index output is written only when a listed value
  // equals that value exactly. Codes: PDB_ERR_NULL_ARGUMENT (a null pointer,
  // or a capacity below the count: nothing written), PDB_ERR_RANGE_EXPAND
  // (step 0, or a count that does not fit in an int: nothing written).
  virtual KULONG GetAsEnumeration(int* current_index, T* values, int capacity, int* count, int* default_index,
                                  T* default_values, int default_capacity, int* default_count) const {
    if (current_index == nullptr || values == nullptr || count == nullptr || default_index == nullptr ||
        default_values == nullptr || default_count == nullptr) {
      return PDB_ERR_NULL_ARGUMENT;
    }
    int steps = 0;
    if (KULONG result = CountRangeSteps(m_Minimum, m_Maximum, m_Step, &steps)) return result;
    if (capacity < steps || default_capacity < steps) return PDB_ERR_NULL_ARGUMENT;
    *count = steps;
    *default_count = steps;
    T current{};
    T default_value{};
    if (this->GetCurrent(&current) != 0 || this->GetDefault(&default_value) != 0) return PDB_ERR_RANGE_EXPAND;
    for (int i = 0; i < steps; ++i) {
      T value = RangeStepValue(m_Minimum, m_Step, i);
      if (value == current) *current_index = i;
      if (value == default_value) *default_index = i;
      if (value > m_Maximum) value = m_Maximum;
      values[i] = value;
      default_values[i] = value;
    }
    return 0;
  }

 private:
  static bool Within(T value, T minimum, T maximum) { return minimum <= value && value <= maximum; }
  bool Admits(T value) const { return Within(value, m_Minimum, m_Maximum); }

  T m_Minimum;
  T m_Maximum;
  T m_Step;
};

extern template class ParamRange<signed char>;
extern template class ParamRange<unsigned char>;
extern template class ParamRange<short>;
extern template class ParamRange<unsigned short>;
extern template class ParamRange<int>;
extern template class ParamRange<unsigned int>;
extern template class ParamRange<float>;
extern template class ParamRange<double>;

}  // namespace korval

#endif  // KORVAL_PARAMDB_PARAM_RANGE_H_
