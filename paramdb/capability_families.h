// SPDX-License-Identifier: MIT
// The capability families of ParamDB, each written once over its element
// type: defining and querying single values, ranges, arrays and
// enumerations. The public overloads (and the plain GetParam/SetParam,
// which are the data and array families without a default) forward here.
// T is the interface's element type; the slot objects hold
// StoredElement<T>, so char and signed char meet the same slots.
//
// Every family holds the ParamDB lock from its type check to its last
// access. A slot object created by a call stays in its slot even when a
// later step fails.
//
// Every family takes the ParamDB lock once: shared when it only reads,
// exclusive when it may change a slot.
//
// Thread rule: call without holding the ParamDB lock (it is not recursive).
#ifndef KORVAL_PARAMDB_CAPABILITY_FAMILIES_H_
#define KORVAL_PARAMDB_CAPABILITY_FAMILIES_H_

#include <korval/param_db.h>
#include <korval/result_codes.h>
#include <korval/types.h>

#include "frame/section_guard.h"
#include "paramdb/element_traits.h"
#include "paramdb/param_array.h"
#include "paramdb/param_data.h"
#include "paramdb/param_db_access.h"
#include "paramdb/param_enumeration.h"
#include "paramdb/param_range.h"
#include "paramdb/type_rules.h"
#include "platform/allocation.h"

namespace korval {

template <typename T>
constexpr PDB_TYPE kDataType = ElementTraits<T>::kCode;
template <typename T>
constexpr PDB_TYPE kRangeType = MakeType(ElementTraits<T>::kCode, PDB_RANGE);
template <typename T>
constexpr PDB_TYPE kArrayType = MakeType(ElementTraits<T>::kCode, PDB_ARRAY);
template <typename T>
constexpr PDB_TYPE kEnumerationType = MakeType(ElementTraits<T>::kCode, PDB_ENUMERATION);

// The slot object as the class its type code names.
template <typename Object>
Object* SlotAs(ParamBASE* slot) {
  return static_cast<Object*>(slot);
}

// Gives an empty slot a new Object: 0 with `*created` true; 0 with it false
// for a filled slot; `alloc_failure` when the object cannot be made (the
// slot stays empty).
template <typename Object>
KULONG FillEmptySlot(ParamBASE*& slot, KULONG alloc_failure, bool* created) {
  *created = false;
  if (slot != nullptr) return 0;
  Object* object = platform::New<Object>();
  if (object == nullptr) return alloc_failure;
  slot = object;
  *created = true;
  return 0;
}

// SetCapabilityData, SetParam(value): current := *value; default :=
// *default_value with `has_default`, else *value for a new slot.
template <typename T>
KULONG DefineData(ParamDB& db, unsigned short id, const T* value, bool has_default, const T* default_value) {
  using S = StoredElement<T>;
  WriteGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kDataType<T>, SetParamRule)) return result;
  if (value == nullptr || (has_default && default_value == nullptr)) return PDB_ERR_NULL_ARGUMENT;
  ParamBASE*& slot = ParamDBAccess::Slot(db, id);
  bool created = false;
  if (KULONG result = FillEmptySlot<ParamData<S>>(slot, PDB_ERR_DATA_ALLOC, &created)) return result;
  ParamData<S>* data = SlotAs<ParamData<S>>(slot);
  if (KULONG result = data->SetCurrent(*ToStored(value))) return result;
  if (has_default) return data->SetDefault(*ToStored(default_value));
  return created ? data->SetDefault(*ToStored(value)) : 0;
}

// GetCapabilityData, GetParam(value): the current value, and with
// `has_default` the default, of a single-value slot.
template <typename T>
KULONG QueryData(ParamDB& db, unsigned short id, T* value, bool has_default, T* default_value) {
  using S = StoredElement<T>;
  ReadGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kDataType<T>, GetParamRule)) return result;
  ParamData<S>* data = SlotAs<ParamData<S>>(ParamDBAccess::SlotForRead(db, id));
  if (KULONG result = data->GetCurrent(ToStored(value))) return result;
  return has_default ? data->GetDefault(ToStored(default_value)) : 0;
}

// SetCapabilityRange: with `has_default` defines the whole range (creating
// it in an empty slot); without, sets the current value of an existing
// range only.
template <typename T>
KULONG DefineRange(ParamDB& db, unsigned short id, T current, bool has_default, T default_value, T minimum, T maximum,
                   T step) {
  using S = StoredElement<T>;
  WriteGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kRangeType<T>, SetParamRule)) return result;
  ParamBASE*& slot = ParamDBAccess::Slot(db, id);
  if (slot == nullptr && !has_default) return PDB_ERR_NO_PARAMETER;
  bool created = false;
  if (KULONG result = FillEmptySlot<ParamRange<S>>(slot, PDB_ERR_RANGE_ALLOC, &created)) return result;
  ParamRange<S>* range = SlotAs<ParamRange<S>>(slot);
  if (!has_default) return range->SetCurrent(current);
  return range->SetRange(current, default_value, minimum, maximum, step);
}

// GetCapabilityRange: all five values with `has_default`, else the current.
template <typename T>
KULONG QueryRange(ParamDB& db, unsigned short id, T* current, bool has_default, T* default_value, T* minimum,
                  T* maximum, T* step) {
  using S = StoredElement<T>;
  ReadGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kRangeType<T>, GetParamRule)) return result;
  ParamRange<S>* range = SlotAs<ParamRange<S>>(ParamDBAccess::SlotForRead(db, id));
  if (!has_default) return range->GetCurrent(current);
  return range->GetRange(current, default_value, minimum, maximum, step);
}

// SetCapabilityArray, SetParam(list): current list := values; default list
// := default_values with `has_default`, else values for a new slot.
template <typename T>
KULONG DefineArray(ParamDB& db, unsigned short id, const T* values, int count, bool has_default,
                   const T* default_values, int default_count) {
  using S = StoredElement<T>;
  WriteGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kArrayType<T>, SetParamRule)) return result;
  ParamBASE*& slot = ParamDBAccess::Slot(db, id);
  bool created = false;
  if (KULONG result = FillEmptySlot<ParamArray<S>>(slot, PDB_ERR_ARRAY_ALLOC, &created)) return result;
  ParamArray<S>* array = SlotAs<ParamArray<S>>(slot);
  if (KULONG result = array->SetCurrent(ToStored(values), count)) return result;
  if (has_default) return array->SetDefault(ToStored(default_values), default_count);
  return created ? array->SetDefault(ToStored(values), count) : 0;
}

// GetCapabilityArray, GetParam(list): the current list, and with
// `has_default` the default list.
template <typename T>
KULONG QueryArray(ParamDB& db, unsigned short id, T* values, int capacity, int* count, bool has_default,
                  T* default_values, int default_capacity, int* default_count) {
  using S = StoredElement<T>;
  ReadGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kArrayType<T>, GetParamRule)) return result;
  ParamArray<S>* array = SlotAs<ParamArray<S>>(ParamDBAccess::SlotForRead(db, id));
  if (KULONG result = array->GetCurrent(ToStored(values), capacity, count)) return result;
  return has_default ? array->GetDefault(ToStored(default_values), default_capacity, default_count) : 0;
}

// SetCapabilityEnumeration: redefines both lists and indices; an empty slot
// is filled only with `has_default`.
template <typename T>
KULONG DefineEnumeration(ParamDB& db, unsigned short id, int current_index, bool has_default, const T* values,
                         int count, int default_index, const T* default_values, int default_count) {
  using S = StoredElement<T>;
  WriteGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kEnumerationType<T>, SetParamRule)) return result;
  ParamBASE*& slot = ParamDBAccess::Slot(db, id);
  if (slot == nullptr && !has_default) return PDB_ERR_NO_PARAMETER;
  bool created = false;
  if (KULONG result = FillEmptySlot<ParamEnumeration<S>>(slot, PDB_ERR_ENUMERATION_ALLOC, &created)) return result;
  return SlotAs<ParamEnumeration<S>>(slot)->SetEnumeration(current_index, ToStored(values), count, default_index,
                                                           ToStored(default_values), default_count);
}

// GetCapabilityEnumeration: an enumeration's lists and indices, or the
// values a range of the same element type admits.
template <typename T>
KULONG QueryEnumeration(ParamDB& db, unsigned short id, int* current_index, T* values, int capacity, int* count,
                        int* default_index, T* default_values, int default_capacity, int* default_count) {
  using S = StoredElement<T>;
  ReadGuard hold(ParamDBAccess::Lock(db));
  if (KULONG result = ParamDBAccess::CheckLocked(db, id, kEnumerationType<T>, GetParamRule)) return result;
  ParamBASE* slot = ParamDBAccess::SlotForRead(db, id);
  if constexpr (ElementTraits<T>::kHasRange) {
    if (KindOf(slot->GetType()) == PDB_RANGE) {
      return SlotAs<ParamRange<S>>(slot)->GetAsEnumeration(current_index, ToStored(values), capacity, count,
                                                           default_index, ToStored(default_values), default_capacity,
                                                           default_count);
    }
  }
  return SlotAs<ParamEnumeration<S>>(slot)->GetEnumeration(current_index, ToStored(values), capacity, count,
                                                           default_index, ToStored(default_values), default_capacity,
                                                           default_count);
}

}  // namespace korval

#endif  // KORVAL_PARAMDB_CAPABILITY_FAMILIES_H_
