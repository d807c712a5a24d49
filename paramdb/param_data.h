// SPDX-License-Identifier: MIT
// ParamData<T>: a single-value parameter, a current and a default value of
// one element type. Exists for bool, signed char (also reached as char),
// unsigned char, short, unsigned short, int, unsigned int, float, double
// and DrvRect; a new object holds 0 (all four members for DrvRect).
//
// Thread rule: as ParamBASE; ParamDB's lock covers every call.
#ifndef KORVAL_PARAMDB_PARAM_DATA_H_
#define KORVAL_PARAMDB_PARAM_DATA_H_

#include <korval/param_types.h>
#include <korval/result_codes.h>
#include <korval/types.h>

#include "paramdb/element_traits.h"
#include "paramdb/param_base.h"

namespace korval {

template <typename T>
class ParamData : public ParamBASE {
  static_assert(ElementTraits<T>::kHasData && std::is_same_v<T, StoredElement<T>>,
                "no single-value parameter of this element type");

 public:
  ParamData() : m_Current(), m_Default() {}

  PDB_TYPE GetType() const override { return ElementTraits<T>::kCode; }
  // current := default; 0.
  KULONG Reset() override {
    m_Current = m_Default;
    return 0;
  }
  // Current and default := 0.
  virtual void Clear() {
    m_Current = T();
    m_Default = T();
  }
  // *value := current: 0, or PDB_ERR_NULL_ARGUMENT for a null pointer.
  virtual KULONG GetCurrent(T* value) const {
    if (value == nullptr) return PDB_ERR_NULL_ARGUMENT;
    *value = m_Current;
    return 0;
  }
  // current := value; 0 (a range checks its bounds first).
  virtual KULONG SetCurrent(T value) {
    m_Current = value;
    return 0;
  }
  // *value := default: 0, or PDB_ERR_NULL_ARGUMENT for a null pointer.
  virtual KULONG GetDefault(T* value) const {
    if (value == nullptr) return PDB_ERR_NULL_ARGUMENT;
    *value = m_Default;
    return 0;
  }
  // default := value; 0 (a range checks its bounds first).
  virtual KULONG SetDefault(T value) {
    m_Default = value;
    return 0;
  }

 protected:
  T m_Current;
  T m_Default;
};

extern template class ParamData<bool>;
extern template class ParamData<signed char>;
extern template class ParamData<unsigned char>;
extern template class ParamData<short>;
extern template class ParamData<unsigned short>;
extern template class ParamData<int>;
extern template class ParamData<unsigned int>;
extern template class ParamData<float>;
extern template class ParamData<double>;
extern template class ParamData<DrvRect>;

}  // namespace korval

#endif  // KORVAL_PARAMDB_PARAM_DATA_H_
