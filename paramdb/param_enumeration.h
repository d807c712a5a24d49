// SPDX-License-Identifier: MIT
// ParamEnumeration<T>: a parameter that offers a list of allowed values and
// selects one by index, for the current and for the default. Exists for
// bool, signed char (also reached as char), unsigned char, short, unsigned
// short, int, unsigned int, float and double. A new enumeration has empty
// lists and both indices -1 (no selection).
//
// SetEnumeration checks and builds everything before it replaces anything:
// a refused definition leaves lists and indices as they were.
//
// Thread rule: as ParamBASE; ParamDB's lock covers every call.
#ifndef KORVAL_PARAMDB_PARAM_ENUMERATION_H_
#define KORVAL_PARAMDB_PARAM_ENUMERATION_H_

#include <korval/result_codes.h>
#include <korval/types.h>

#include <cstdint>
#include <utility>

#include "paramdb/element_traits.h"
#include "paramdb/param_array.h"

namespace korval {

template <typename T>
class ParamEnumeration : public ParamArray<T> {
  static_assert(ElementTraits<T>::kHasEnumeration, "no enumeration parameter of this element type");

 public:
  ParamEnumeration() = default;

  PDB_TYPE GetType() const override { return MakeType(ElementTraits<T>::kCode, PDB_ENUMERATION); }
  // The array reset on the lists; when it succeeds, current index :=
  // default index. Returns the list reset's result.
  KULONG Reset() override {
    const KULONG result = this->ResetList();
    if (result == 0) m_CurrentIndex = m_DefaultIndex;
    return result;
  }
  // Both lists, counts and indices (-1 included). Codes:
  // PDB_ERR_NULL_ARGUMENT (any pointer null), PDB_ERR_ENUMERATION_BUFFER_SMALL
  // (a capacity below its count: both counts written, nothing copied).
  virtual KULONG GetEnumeration(int* current_index, T* values, int capacity, int* count, int* default_index,
                                T* default_values, int default_capacity, int* default_count) const {
    if (current_index == nullptr || values == nullptr || count == nullptr || default_index == nullptr ||
        default_values == nullptr || default_count == nullptr) {
      return PDB_ERR_NULL_ARGUMENT;
    }
    if (capacity < this->m_Current.count() || default_capacity < this->m_Default.count()) {
      *count = this->m_Current.count();
      *default_count = this->m_Default.count();
      return PDB_ERR_ENUMERATION_BUFFER_SMALL;
    }
    // With the capacities checked, a copy fails only for a list without
    // storage, and then reports count 0.
    this->GetCurrent(values, capacity, count);
    this->GetDefault(default_values, default_capacity, default_count);
    *current_index = m_CurrentIndex;
    *default_index = m_DefaultIndex;
    return 0;
  }
  // Redefines both lists and both indices: 0. Codes, in this order:
  // PDB_ERR_NULL_ARGUMENT (a null list), PDB_ERR_CURRENT_ALLOC,
  // PDB_ERR_COPY, PDB_ERR_DEFAULT_ALLOC, PDB_ERR_OUT_OF_RANGE (an index
  // outside its new list). On failure nothing changes.
  virtual KULONG SetEnumeration(int current_index, const T* values, int count, int default_index,
                                const T* default_values, int default_count) {
    if (values == nullptr || default_values == nullptr) return PDB_ERR_NULL_ARGUMENT;
    ValueList<T> current;
    ValueList<T> defaults;
    if (KULONG result = ValueList<T>::MakeCopy(values, count, PDB_ERR_CURRENT_ALLOC, &current)) return result;
    if (KULONG result = ValueList<T>::MakeCopy(default_values, default_count, PDB_ERR_DEFAULT_ALLOC, &defaults)) {
      return result;
    }
    if (!current.Selects(current_index) || !defaults.Selects(default_index)) return PDB_ERR_OUT_OF_RANGE;
    this->m_Current = std::move(current);
    this->m_Default = std::move(defaults);
    m_CurrentIndex = current_index;
    m_DefaultIndex = default_index;
    return 0;
  }
  // The selected element of the current (default) list: 0; or
  // PDB_ERR_ENUMERATION_INDEX for a null pointer or no valid selection.
  virtual KULONG GetCurrentValue(T* value) const { return SelectedValue(this->m_Current, m_CurrentIndex, value); }
  virtual KULONG GetDefaultValue(T* value) const { return SelectedValue(this->m_Default, m_DefaultIndex, value); }
  // Selects the first element equal to `value` (exact comparison, a NaN
  // never matches): 0; or PDB_ERR_OUT_OF_RANGE and the index kept.
  virtual KULONG SetCurrentValue(T value) { return Select(this->m_Current, value, &m_CurrentIndex); }
  virtual KULONG SetDefaultValue(T value) { return Select(this->m_Default, value, &m_DefaultIndex); }
  // Sets an index within its list: 0, or PDB_ERR_OUT_OF_RANGE.
  virtual KULONG SetCurrentIndex(int index) { return SetIndex(this->m_Current, index, &m_CurrentIndex); }
  // Reads an index: 0, or PDB_ERR_NULL_ARGUMENT for a null pointer.
  virtual KULONG GetCurrentIndex(int* index) const { return GetIndex(m_CurrentIndex, index); }
  virtual KULONG SetDefaultIndex(int index) { return SetIndex(this->m_Default, index, &m_DefaultIndex); }
  virtual KULONG GetDefaultIndex(int* index) const { return GetIndex(m_DefaultIndex, index); }

 private:
  static KULONG SelectedValue(const ValueList<T>& list, int index, T* value) {
    if (value == nullptr || !list.Selects(index)) return PDB_ERR_ENUMERATION_INDEX;
    *value = list.at(index);
    return 0;
  }
  static KULONG Select(const ValueList<T>& list, T value, std::int32_t* index) {
    for (int i = 0; i < list.count() && list.has_storage(); ++i) {
      if (list.at(i) == value) {
        *index = i;
        return 0;
      }
    }
    return PDB_ERR_OUT_OF_RANGE;
  }
  static KULONG SetIndex(const ValueList<T>& list, int index, std::int32_t* target) {
    if (index < 0 || index >= list.count()) return PDB_ERR_OUT_OF_RANGE;
    *target = index;
    return 0;
  }
  static KULONG GetIndex(std::int32_t index, int* out) {
    if (out == nullptr) return PDB_ERR_NULL_ARGUMENT;
    *out = index;
    return 0;
  }

  std::int32_t m_CurrentIndex = -1;
  std::int32_t m_DefaultIndex = -1;
};

extern template class ParamEnumeration<bool>;
extern template class ParamEnumeration<signed char>;
extern template class ParamEnumeration<unsigned char>;
extern template class ParamEnumeration<short>;
extern template class ParamEnumeration<unsigned short>;
extern template class ParamEnumeration<int>;
extern template class ParamEnumeration<unsigned int>;
extern template class ParamEnumeration<float>;
extern template class ParamEnumeration<double>;

}  // namespace korval

#endif  // KORVAL_PARAMDB_PARAM_ENUMERATION_H_
