// SPDX-License-Identifier: MIT
// ParamArray<T>: a list-valued parameter, a current and a default list of
// one element type. Exists for bool, signed char (also holding the char
// strings), unsigned char, short, unsigned short, int, unsigned int, float,
// double and wchar_t. Character lists serve as strings: exactly the
// elements given are stored, no terminator is added or looked for. A new
// array has two empty lists without storage.
//
// Setting a list builds the new list first and replaces the old one only
// when that succeeded: a failed set leaves the old list as it was.
//
// Thread rule: as ParamBASE; ParamDB's lock covers every call.
#ifndef KORVAL_PARAMDB_PARAM_ARRAY_H_
#define KORVAL_PARAMDB_PARAM_ARRAY_H_

#include <korval/result_codes.h>
#include <korval/types.h>

#include <utility>

#include "paramdb/element_traits.h"
#include "paramdb/param_base.h"
#include "paramdb/value_list.h"

namespace korval {

template <typename T>
class ParamArray : public ParamBASE {
  static_assert(ElementTraits<T>::kHasArray && std::is_same_v<T, StoredElement<T>>,
                "no array parameter of this element type");

 public:
  ParamArray() = default;

  PDB_TYPE GetType() const override { return MakeType(ElementTraits<T>::kCode, PDB_ARRAY); }
  // current list := copy of the default list: 0; PDB_ERR_NO_PARAMETER when
  // there is no default list; PDB_ERR_RESET_ALLOC (current list kept).
  KULONG Reset() override { return ResetList(); }
  // Copy the current (default) list out: 0 with the count; see
  // ValueList::CopyOut for PDB_ERR_NULL_ARGUMENT, PDB_ERR_CURRENT_BUFFER_SMALL
  // (PDB_ERR_DEFAULT_BUFFER_SMALL) with the needed count, PDB_ERR_COPY.
  virtual KULONG GetCurrent(T* buffer, int capacity, int* count) const {
    return m_Current.CopyOut(buffer, capacity, count, PDB_ERR_CURRENT_BUFFER_SMALL);
  }
  virtual KULONG GetDefault(T* buffer, int capacity, int* count) const {
    return m_Default.CopyOut(buffer, capacity, count, PDB_ERR_DEFAULT_BUFFER_SMALL);
  }
  // Replace the current (default) list by `count` elements of `values`: 0;
  // PDB_ERR_CURRENT_ALLOC (PDB_ERR_DEFAULT_ALLOC) for a negative or too
  // large count or a failed allocation; PDB_ERR_COPY for a null source with
  // a positive count. On failure the old list stays.
  virtual KULONG SetCurrent(const T* values, int count) {
    return ValueList<T>::MakeCopy(values, count, PDB_ERR_CURRENT_ALLOC, &m_Current);
  }
  virtual KULONG SetDefault(const T* values, int count) {
    return ValueList<T>::MakeCopy(values, count, PDB_ERR_DEFAULT_ALLOC, &m_Default);
  }

 protected:
  KULONG ResetList() {
    if (!m_Default.has_storage()) return PDB_ERR_NO_PARAMETER;
    if (m_Current.count() > 0 && m_Current.count() == m_Default.count()) {
      if (!m_Current.has_storage()) return PDB_ERR_NO_PARAMETER;
      m_Current.OverwriteWith(m_Default);
      return 0;
    }
    // The default list has storage, so only the allocation can fail.
    return ValueList<T>::MakeCopy(m_Default.data(), m_Default.count(), PDB_ERR_RESET_ALLOC, &m_Current);
  }

  ValueList<T> m_Current;
  ValueList<T> m_Default;
};

extern template class ParamArray<bool>;
extern template class ParamArray<signed char>;
extern template class ParamArray<unsigned char>;
extern template class ParamArray<short>;
extern template class ParamArray<unsigned short>;
extern template class ParamArray<int>;
extern template class ParamArray<unsigned int>;
extern template class ParamArray<float>;
extern template class ParamArray<double>;
extern template class ParamArray<wchar_t>;

}  // namespace korval

#endif  // KORVAL_PARAMDB_PARAM_ARRAY_H_
