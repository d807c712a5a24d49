// SPDX-License-Identifier: MIT
// The current-value families of ParamDB, each written once over its
// element type: reading the current or default value of any kind of slot,
// writing the current value or list, and resetting a slot to its default.
//
// Thread rule: as capability_families.h.
#ifndef KORVAL_PARAMDB_CURRENT_FAMILIES_H_
#define KORVAL_PARAMDB_CURRENT_FAMILIES_H_

#include <korval/param_db.h>
#include <korval/result_codes.h>
#include <korval/types.h>

#include <type_traits>

#include "frame/section_guard.h"
#include "paramdb/capability_families.h"
#include "paramdb/element_traits.h"
#include "paramdb/param_array.h"
#include "paramdb/param_data.h"
#include "paramdb/param_db_access.h"
#include "paramdb/param_enumeration.h"

namespace korval {

// Which of a slot's two values an operation reads.
enum class Which { kCurrent, kDefault };

// The current or default value of a single value, range (both held as
// ParamData<S>) or enumeration (its selected element) holding S, delivered
// as T. A null `out` gets the slot object's own code.
template <typename S, typename T>
KULONG ReadSlotValue(ParamBASE* slot, Which which, T* out) {
  S value{};
  S* target = out != nullptr ? &value : nullptr;
  KULONG result = 0;
  if (KindOf(slot->GetType()) == PDB_ENUMERATION) {
    ParamEnumeration<S>* enumeration = SlotAs<ParamEnumeration<S>>(slot);
    result = which == Which::kCurrent ? enumeration->GetCurrentValue(target) : enumeration->GetDefaultValue(target);
  } else {
    ParamData<S>* data = SlotAs<ParamData<S>>(slot);
    result = which == Which::kCurrent ? data->GetCurrent(target) : data->GetDefault(target);
  }
  if (result == 0) *out = static_cast<T>(value);
  return result;
}

// GetCurrentCapability, GetDefaultCapability: a non-zero capacity with a
// count pointer reads an array's list; otherwise a single value, range or
// enumeration value. wchar_t reads only wide-string arrays.
template <typename T>
KULONG ReadCapabilityValue(ParamDB& db, unsigned short id, Which which, T* out, int capacity, int* count) {
  using S = StoredElement<T>;
  const bool wants_list = capacity != 0 && count != nullptr;
  if constexpr (!ElementTraits<T>::kHasData) {
    if (!wants_list) return PDB_ERR_NULL_ARGUMENT;
  }
  ReadGuard hold(ParamDBAccess::Lock(db));
  const PDB_TYPE requested = wants_list ? kArrayType<T> : kDataType<T>;
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, requested, GetCurrentParamRule)) return result;
  ParamBASE* slot = ParamDBAccess::SlotForRead(db, id);
  if (KindOf(slot->GetType()) == PDB_ARRAY) {
    if (capacity <= 0 || count == nullptr) return PDB_ERR_NULL_ARGUMENT;
    ParamArray<S>* array = SlotAs<ParamArray<S>>(slot);
    return which == Which::kCurrent ? array->GetCurrent(ToStored(out), capacity, count)
                                    : array->GetDefault(ToStored(out), capacity, count);
  }
  if constexpr (ElementTraits<T>::kHasData) {
    // An int request also reads a short slot, sign-extended.
    if constexpr (std::is_same_v<T, int>) {
      if (ElementOf(slot->GetType()) == PDB_SHORT) return ReadSlotValue<short>(slot, which, out);
    }
    return ReadSlotValue<S>(slot, which, ToStored(out));
  } else {
    return PDB_ERR_TYPE_MISMATCH;  // not reached: the check admits only arrays
  }
}

// SetCurrentCapability(value): a single value's current value, a range's
// within its bounds, or an enumeration's first equal element.
template <typename T>
KULONG WriteCurrentValue(ParamDB& db, unsigned short id, T value) {
  using S = StoredElement<T>;
  WriteGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kDataType<T>, SetCurrentParamRule)) return result;
  ParamBASE* slot = ParamDBAccess::Slot(db, id);
  if (KindOf(slot->GetType()) == PDB_ENUMERATION) return SlotAs<ParamEnumeration<S>>(slot)->SetCurrentValue(value);
  return SlotAs<ParamData<S>>(slot)->SetCurrent(value);  // a range checks its bounds
}

// SetCurrentCapability(list): replaces the current list of an existing
// array; never creates a slot, never empties a list.
template <typename T>
KULONG WriteCurrentList(ParamDB& db, unsigned short id, const T* values, int count) {
  using S = StoredElement<T>;
  WriteGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kArrayType<T>, SetParamRule)) return result;
  ParamBASE* slot = ParamDBAccess::Slot(db, id);
  if (slot == nullptr) return PDB_ERR_NOT_DEFINED;
  if (count <= 0) return PDB_ERR_NULL_ARGUMENT;
  return SlotAs<ParamArray<S>>(slot)->SetCurrent(ToStored(values), count);
}

}  // namespace korval

#endif  // KORVAL_PARAMDB_CURRENT_FAMILIES_H_
