// SPDX-License-Identifier: MIT
// ParamDB's capability definition and query: every overload forwards to
// its family in capability_families.h.
#include <korval/param_db.h>

#include "paramdb/capability_families.h"

using korval::DefineArray;
using korval::DefineData;
using korval::DefineEnumeration;
using korval::DefineRange;
using korval::QueryArray;
using korval::QueryData;
using korval::QueryEnumeration;
using korval::QueryRange;

// The by-value overloads pass the addresses of their own parameters, so the null test in
// DefineData can never fail for them; only the DrvRect overload can return PDB_ERR_NULL_ARGUMENT
// from it. Without has_default the value of default_value has no effect.
KULONG ParamDB::SetCapabilityData(unsigned short id, bool value, bool has_default, bool default_value) {
  return DefineData<bool>(*this, id, &value, has_default, &default_value);
}
// Writes the slots that the char overload of GetCapabilityData reads, because both types carry the
// code PDB_CHAR and the stored type signed char. A caller holding a plain char must cast it to
// signed char: among the overloads here, char promotes to int, so an uncast argument would pick
// the int overload and ask for a PDB_INT slot.
KULONG ParamDB::SetCapabilityData(unsigned short id, signed char value, bool has_default, signed char default_value) {
  return DefineData<signed char>(*this, id, &value, has_default, &default_value);
}
KULONG ParamDB::SetCapabilityData(unsigned short id, unsigned char value, bool has_default,
                                  unsigned char default_value) {
  return DefineData<unsigned char>(*this, id, &value, has_default, &default_value);
}
// The static type of the arguments alone picks the slot's element type. The sum of two shorts is
// an int in C++, so it must be cast back to short to reach this overload and a PDB_SHORT slot.
KULONG ParamDB::SetCapabilityData(unsigned short id, short value, bool has_default, short default_value) {
  return DefineData<short>(*this, id, &value, has_default, &default_value);
}
KULONG ParamDB::SetCapabilityData(unsigned short id, unsigned short value, bool has_default,
                                  unsigned short default_value) {
  return DefineData<unsigned short>(*this, id, &value, has_default, &default_value);
}
// Example for an empty slot: value 5 without has_default stores current 5 and default 5, since
// DefineData has just created the slot. A second call with 7, again without has_default, stores
// current 7 and keeps default 5. Passing has_default true with 9 replaces the default as well.
KULONG ParamDB::SetCapabilityData(unsigned short id, int value, bool has_default, int default_value) {
  return DefineData<int>(*this, id, &value, has_default, &default_value);
}
KULONG ParamDB::SetCapabilityData(unsigned short id, unsigned int value, bool has_default, unsigned int default_value) {
  return DefineData<unsigned int>(*this, id, &value, has_default, &default_value);
}
// Needs float arguments such as 1.5f. A plain 1.5 is a double and selects the next overload, which
// asks for the different type code PDB_DOUBLE.
KULONG ParamDB::SetCapabilityData(unsigned short id, float value, bool has_default, float default_value) {
  return DefineData<float>(*this, id, &value, has_default, &default_value);
}
// DefineData stores the current value before the default and returns at the first failure. A
// non-zero result can therefore mean that the current value has already changed while the default
// has not; the earlier value is not put back.
KULONG ParamDB::SetCapabilityData(unsigned short id, double value, bool has_default, double default_value) {
  return DefineData<double>(*this, id, &value, has_default, &default_value);
}
// Takes pointers, so null is possible here. A null value, or a null default_value together with
// has_default, returns PDB_ERR_NULL_ARGUMENT after the type check but before the slot is filled,
// so an empty slot stays empty. Without has_default a null default_value is accepted and not read.
KULONG ParamDB::SetCapabilityData(unsigned short id, DrvRect const* value, bool has_default,
                                  DrvRect const* default_value) {
  return DefineData<DrvRect>(*this, id, value, has_default, default_value);
}

// Both values are read under one shared hold of the lock, so the current and default value belong
// together even if another thread is writing the parameter. Two separate calls would not give that
// guarantee. Without has_default nothing is written through default_value.
KULONG ParamDB::GetCapabilityData(unsigned short id, bool* value, bool has_default, bool* default_value) {
  return QueryData<bool>(*this, id, value, has_default, default_value);
}
// Instantiated for char, not signed char, so that the caller's pointer type fits; ToStored then
// views it as signed char for the slot object. Where plain char is unsigned, a stored -1 reads
// back through this overload as 255, because only the bits are shared.
KULONG ParamDB::GetCapabilityData(unsigned short id, char* value, bool has_default, char* default_value) {
  return QueryData<char>(*this, id, value, has_default, default_value);
}
KULONG ParamDB::GetCapabilityData(unsigned short id, unsigned char* value, bool has_default,
                                  unsigned char* default_value) {
  return QueryData<unsigned char>(*this, id, value, has_default, default_value);
}
KULONG ParamDB::GetCapabilityData(unsigned short id, short* value, bool has_default, short* default_value) {
  return QueryData<short>(*this, id, value, has_default, default_value);
}
KULONG ParamDB::GetCapabilityData(unsigned short id, unsigned short* value, bool has_default,
                                  unsigned short* default_value) {
  return QueryData<unsigned short>(*this, id, value, has_default, default_value);
}
// QueryData handles the slot as ParamData<int> with no branch for a short slot. The widening from
// short to int exists only in ReadCapabilityValue, so this call depends on CheckLocked to turn
// away slots of another element type before the cast.
KULONG ParamDB::GetCapabilityData(unsigned short id, int* value, bool has_default, int* default_value) {
  return QueryData<int>(*this, id, value, has_default, default_value);
}
KULONG ParamDB::GetCapabilityData(unsigned short id, unsigned int* value, bool has_default,
                                  unsigned int* default_value) {
  return QueryData<unsigned int>(*this, id, value, has_default, default_value);
}
// The current value is fetched first, and a failure there returns at once without touching
// default_value. QueryData has no null check of its own: the pointers go on to the slot object,
// and its result code is what the caller gets.
KULONG ParamDB::GetCapabilityData(unsigned short id, float* value, bool has_default, float* default_value) {
  return QueryData<float>(*this, id, value, has_default, default_value);
}
KULONG ParamDB::GetCapabilityData(unsigned short id, double* value, bool has_default, double* default_value) {
  return QueryData<double>(*this, id, value, has_default, default_value);
}
KULONG ParamDB::GetCapabilityData(unsigned short id, DrvRect* value, bool has_default, DrvRect* default_value) {
  return QueryData<DrvRect>(*this, id, value, has_default, default_value);
}

// has_default chooses between two operations. With it, all five values are handed to the range
// object, which is created if the slot is empty. Without it, only current is used, the other four
// arguments are ignored, and an empty slot gives PDB_ERR_NO_PARAMETER, since a range cannot be
// created without its bounds.
KULONG ParamDB::SetCapabilityRange(unsigned short id, signed char current, bool has_default, signed char default_value,
                                   signed char minimum, signed char maximum, signed char step) {
  return DefineRange<signed char>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
KULONG ParamDB::SetCapabilityRange(unsigned short id, unsigned char current, bool has_default,
                                   unsigned char default_value, unsigned char minimum, unsigned char maximum,
                                   unsigned char step) {
  return DefineRange<unsigned char>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
KULONG ParamDB::SetCapabilityRange(unsigned short id, short current, bool has_default, short default_value,
                                   short minimum, short maximum, short step) {
  return DefineRange<short>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
KULONG ParamDB::SetCapabilityRange(unsigned short id, unsigned short current, bool has_default,
                                   unsigned short default_value, unsigned short minimum, unsigned short maximum,
                                   unsigned short step) {
  return DefineRange<unsigned short>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
// Example: current 10, has_default true, default 5, minimum 0, maximum 20, step 1 defines the
// whole range. A later call with current 12 and has_default false changes only the current value;
// whatever it passes for the bounds is dropped, and 12 is checked against the stored 0 to 20.
KULONG ParamDB::SetCapabilityRange(unsigned short id, int current, bool has_default, int default_value, int minimum,
                                   int maximum, int step) {
  return DefineRange<int>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
KULONG ParamDB::SetCapabilityRange(unsigned short id, unsigned int current, bool has_default,
                                   unsigned int default_value, unsigned int minimum, unsigned int maximum,
                                   unsigned int step) {
  return DefineRange<unsigned int>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
KULONG ParamDB::SetCapabilityRange(unsigned short id, float current, bool has_default, float default_value,
                                   float minimum, float maximum, float step) {
  return DefineRange<float>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
// The exclusive lock is held from the type check until the range object has taken all five values,
// so a reader sees either the old range or the new one, not a new current value beside old bounds.
KULONG ParamDB::SetCapabilityRange(unsigned short id, double current, bool has_default, double default_value,
                                   double minimum, double maximum, double step) {
  return DefineRange<double>(*this, id, current, has_default, default_value, minimum, maximum, step);
}

// QueryRange passes the caller's pointers to the range object without ToStored, unlike QueryData.
// That works because each element type queried through these overloads is its own stored type; an
// overload for char would need the conversion.
KULONG ParamDB::GetCapabilityRange(unsigned short id, unsigned char* current, bool has_default,
                                   unsigned char* default_value, unsigned char* minimum, unsigned char* maximum,
                                   unsigned char* step) {
  return QueryRange<unsigned char>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
KULONG ParamDB::GetCapabilityRange(unsigned short id, unsigned short* current, bool has_default,
                                   unsigned short* default_value, unsigned short* minimum, unsigned short* maximum,
                                   unsigned short* step) {
  return QueryRange<unsigned short>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
// Without has_default only current is handed on, so the other four pointers are not used and their
// targets keep their old contents.
KULONG ParamDB::GetCapabilityRange(unsigned short id, unsigned int* current, bool has_default,
                                   unsigned int* default_value, unsigned int* minimum, unsigned int* maximum,
                                   unsigned int* step) {
  return QueryRange<unsigned int>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
KULONG ParamDB::GetCapabilityRange(unsigned short id, float* current, bool has_default, float* default_value,
                                   float* minimum, float* maximum, float* step) {
  return QueryRange<float>(*this, id, current, has_default, default_value, minimum, maximum, step);
}
// With has_default the five values come from one call on the range object under one shared hold of
// the lock, so the bounds and step returned are those that applied to the returned current value.
KULONG ParamDB::GetCapabilityRange(unsigned short id, double* current, bool has_default, double* default_value,
                                   double* minimum, double* maximum, double* step) {
  return QueryRange<double>(*this, id, current, has_default, default_value, minimum, maximum, step);
}

// The counts are numbers of elements, not bytes. The array object keeps its own copy of each list,
// so the caller may reuse or free its buffers once the call returns.
KULONG ParamDB::SetCapabilityArray(unsigned short id, bool const* values, int count, bool has_default,
                                   bool const* default_values, int default_count) {
  return DefineArray<bool>(*this, id, values, count, has_default, default_values, default_count);
}
// Also the way to store an 8-bit string. The length comes from count alone: "abc" with count 3
// stores three characters and no terminator, while count 4 stores the terminator as a fourth
// element, which readers then find included in their count.
KULONG ParamDB::SetCapabilityArray(unsigned short id, signed char const* values, int count, bool has_default,
                                   signed char const* default_values, int default_count) {
  return DefineArray<signed char>(*this, id, values, count, has_default, default_values, default_count);
}
KULONG ParamDB::SetCapabilityArray(unsigned short id, unsigned char const* values, int count, bool has_default,
                                   unsigned char const* default_values, int default_count) {
  return DefineArray<unsigned char>(*this, id, values, count, has_default, default_values, default_count);
}
// A negative count, or one too large, gives PDB_ERR_CURRENT_ALLOC for the first list and
// PDB_ERR_DEFAULT_ALLOC for the second; a null source with a positive count gives PDB_ERR_COPY.
// Each list is replaced entirely or not at all, but the pair is not: when the default list fails,
// the new current list stays.
KULONG ParamDB::SetCapabilityArray(unsigned short id, short const* values, int count, bool has_default,
                                   short const* default_values, int default_count) {
  return DefineArray<short>(*this, id, values, count, has_default, default_values, default_count);
}
KULONG ParamDB::SetCapabilityArray(unsigned short id, unsigned short const* values, int count, bool has_default,
                                   unsigned short const* default_values, int default_count) {
  return DefineArray<unsigned short>(*this, id, values, count, has_default, default_values, default_count);
}
// Example: {1, 2, 3} without has_default into an empty slot becomes both the current and the
// default list. A following {4, 5} without has_default replaces only the current list. Reset then
// finds counts 2 and 3 unequal, so it allocates a fresh copy of {1, 2, 3} and can fail with
// PDB_ERR_RESET_ALLOC.
KULONG ParamDB::SetCapabilityArray(unsigned short id, int const* values, int count, bool has_default,
                                   int const* default_values, int default_count) {
  return DefineArray<int>(*this, id, values, count, has_default, default_values, default_count);
}
KULONG ParamDB::SetCapabilityArray(unsigned short id, unsigned int const* values, int count, bool has_default,
                                   unsigned int const* default_values, int default_count) {
  return DefineArray<unsigned int>(*this, id, values, count, has_default, default_values, default_count);
}
// When the current and default lists have the same non-zero count, a later Reset overwrites the
// current list in place and needs no allocation. Defining both with equal lengths therefore keeps
// Reset clear of PDB_ERR_RESET_ALLOC.
KULONG ParamDB::SetCapabilityArray(unsigned short id, float const* values, int count, bool has_default,
                                   float const* default_values, int default_count) {
  return DefineArray<float>(*this, id, values, count, has_default, default_values, default_count);
}
KULONG ParamDB::SetCapabilityArray(unsigned short id, double const* values, int count, bool has_default,
                                   double const* default_values, int default_count) {
  return DefineArray<double>(*this, id, values, count, has_default, default_values, default_count);
}
// Arrays are the only slot class the traits table gives wchar_t, so a wide string, even of one
// character, is stored through the array family. Its count is in wchar_t elements, and a
// terminator is stored only if the count includes it.
KULONG ParamDB::SetCapabilityArray(unsigned short id, wchar_t const* values, int count, bool has_default,
                                   wchar_t const* default_values, int default_count) {
  return DefineArray<wchar_t>(*this, id, values, count, has_default, default_values, default_count);
}

// The current list is copied out first, and a failure there returns before the default list is
// tried. default_values and default_count are then left untouched, so they mean something only
// when the result got past the current list.
KULONG ParamDB::GetCapabilityArray(unsigned short id, bool* values, int capacity, int* count, bool has_default,
                                   bool* default_values, int default_capacity, int* default_count) {
  return QueryArray<bool>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                          default_count);
}
// The text comes back without an added terminator, so the caller must go by count, or leave room
// for one more character and write the terminator itself.
KULONG ParamDB::GetCapabilityArray(unsigned short id, char* values, int capacity, int* count, bool has_default,
                                   char* default_values, int default_capacity, int* default_count) {
  return QueryArray<char>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                          default_count);
}
KULONG ParamDB::GetCapabilityArray(unsigned short id, unsigned char* values, int capacity, int* count, bool has_default,
                                   unsigned char* default_values, int default_capacity, int* default_count) {
  return QueryArray<unsigned char>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                                   default_count);
}
KULONG ParamDB::GetCapabilityArray(unsigned short id, short* values, int capacity, int* count, bool has_default,
                                   short* default_values, int default_capacity, int* default_count) {
  return QueryArray<short>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                           default_count);
}
KULONG ParamDB::GetCapabilityArray(unsigned short id, unsigned short* values, int capacity, int* count,
                                   bool has_default, unsigned short* default_values, int default_capacity,
                                   int* default_count) {
  return QueryArray<unsigned short>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                                    default_count);
}
// Sizing both buffers can take three calls. With a current list of 5, a default list of 3 and
// capacities 2 and 2, the first call returns PDB_ERR_CURRENT_BUFFER_SMALL with count 5; with 5 and
// 2 the second returns PDB_ERR_DEFAULT_BUFFER_SMALL with default_count 3; with 5 and 3 the third
// succeeds. The lock is released between calls, so a list may have grown and the caller should be
// ready to repeat.
KULONG ParamDB::GetCapabilityArray(unsigned short id, int* values, int capacity, int* count, bool has_default,
                                   int* default_values, int default_capacity, int* default_count) {
  return QueryArray<int>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                         default_count);
}
KULONG ParamDB::GetCapabilityArray(unsigned short id, unsigned int* values, int capacity, int* count, bool has_default,
                                   unsigned int* default_values, int default_capacity, int* default_count) {
  return QueryArray<unsigned int>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                                  default_count);
}
KULONG ParamDB::GetCapabilityArray(unsigned short id, float* values, int capacity, int* count, bool has_default,
                                   float* default_values, int default_capacity, int* default_count) {
  return QueryArray<float>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                           default_count);
}
KULONG ParamDB::GetCapabilityArray(unsigned short id, double* values, int capacity, int* count, bool has_default,
                                   double* default_values, int default_capacity, int* default_count) {
  return QueryArray<double>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                            default_count);
}
// Both capacities are in wchar_t elements, so a caller must pass the array length, not sizeof the
// buffer; a byte size would overstate the room and allow writing past its end.
KULONG ParamDB::GetCapabilityArray(unsigned short id, wchar_t* values, int capacity, int* count, bool has_default,
                                   wchar_t* default_values, int default_capacity, int* default_count) {
  return QueryArray<wchar_t>(*this, id, values, capacity, count, has_default, default_values, default_capacity,
                             default_count);
}

// has_default matters only for an empty slot, where false gives PDB_ERR_NO_PARAMETER. On a filled
// slot both lists and both indices are handed on either way, so a caller passing false must still
// supply the default list and index it wants kept.
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, bool const* values,
                                         int count, int default_index, bool const* default_values, int default_count) {
  return DefineEnumeration<bool>(*this, id, current_index, has_default, values, count, default_index, default_values,
                                 default_count);
}
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default,
                                         signed char const* values, int count, int default_index,
                                         signed char const* default_values, int default_count) {
  return DefineEnumeration<signed char>(*this, id, current_index, has_default, values, count, default_index,
                                        default_values, default_count);
}
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default,
                                         unsigned char const* values, int count, int default_index,
                                         unsigned char const* default_values, int default_count) {
  return DefineEnumeration<unsigned char>(*this, id, current_index, has_default, values, count, default_index,
                                          default_values, default_count);
}
// The indices and counts are not checked on the way; the enumeration object receives them as
// given, and its result code is returned unchanged.
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, short const* values,
                                         int count, int default_index, short const* default_values, int default_count) {
  return DefineEnumeration<short>(*this, id, current_index, has_default, values, count, default_index, default_values,
                                  default_count);
}
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default,
                                         unsigned short const* values, int count, int default_index,
                                         unsigned short const* default_values, int default_count) {
  return DefineEnumeration<unsigned short>(*this, id, current_index, has_default, values, count, default_index,
                                           default_values, default_count);
}
// Changes the definition, not just the selection. To select another element of an existing
// enumeration without resending the lists, WriteCurrentValue finds it by value.
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, int const* values,
                                         int count, int default_index, int const* default_values, int default_count) {
  return DefineEnumeration<int>(*this, id, current_index, has_default, values, count, default_index, default_values,
                                default_count);
}
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default,
                                         unsigned int const* values, int count, int default_index,
                                         unsigned int const* default_values, int default_count) {
  return DefineEnumeration<unsigned int>(*this, id, current_index, has_default, values, count, default_index,
                                         default_values, default_count);
}
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, float const* values,
                                         int count, int default_index, float const* default_values, int default_count) {
  return DefineEnumeration<float>(*this, id, current_index, has_default, values, count, default_index, default_values,
                                  default_count);
}
// Both lists and indices are handed over in one call under the exclusive lock, so a reader cannot
// pair an index from one definition with a list from another.
KULONG ParamDB::SetCapabilityEnumeration(unsigned short id, int current_index, bool has_default, double const* values,
                                         int count, int default_index, double const* default_values,
                                         int default_count) {
  return DefineEnumeration<double>(*this, id, current_index, has_default, values, count, default_index, default_values,
                                   default_count);
}

// has_default has no effect: both halves are always filled.
KULONG ParamDB::GetCapabilityEnumeration(unsigned short id, int* current_index, bool /*has_default*/, bool* values,
                                         int capacity, int* count, int* default_index, bool* default_values,
                                         int default_capacity, int* default_count) {
  // The traits table gives bool no range class, so the range branch in QueryEnumeration is
  // compiled out for this overload and the slot is handled as ParamEnumeration<bool> directly.
  return QueryEnumeration<bool>(*this, id, current_index, values, capacity, count, default_index, default_values,
                                default_capacity, default_count);
}
// has_default has no effect: both halves are always filled.
KULONG ParamDB::GetCapabilityEnumeration(unsigned short id, int* current_index, bool /*has_default*/,
                                         unsigned char* values, int capacity, int* count, int* default_index,
                                         unsigned char* default_values, int default_capacity, int* default_count) {
  // This element type has ranges, so the slot may be either class once the type check has passed.
  // QueryEnumeration masks the slot's own type with KindOf to tell them apart before casting: the
  // two classes are unrelated in use, and calling GetEnumeration on a range object would be
  // undefined behaviour.
  return QueryEnumeration<unsigned char>(*this, id, current_index, values, capacity, count, default_index,
                                         default_values, default_capacity, default_count);
}
// has_default has no effect: both halves are always filled.
KULONG ParamDB::GetCapabilityEnumeration(unsigned short id, int* current_index, bool /*has_default*/,
                                         unsigned short* values, int capacity, int* count, int* default_index,
                                         unsigned short* default_values, int default_capacity, int* default_count) {
  return QueryEnumeration<unsigned short>(*this, id, current_index, values, capacity, count, default_index,
                                          default_values, default_capacity, default_count);
}
// has_default has no effect: both halves are always filled.
KULONG ParamDB::GetCapabilityEnumeration(unsigned short id, int* current_index, bool /*has_default*/,
                                         unsigned int* values, int capacity, int* count, int* default_index,
                                         unsigned int* default_values, int default_capacity, int* default_count) {
  // When the slot is a range, the lists are derived from it by GetAsEnumeration and no enumeration
  // object is stored, so the parameter remains a range for later calls.
  return QueryEnumeration<unsigned int>(*this, id, current_index, values, capacity, count, default_index,
                                        default_values, default_capacity, default_count);
}
// has_default has no effect: both halves are always filled.
KULONG ParamDB::GetCapabilityEnumeration(unsigned short id, int* current_index, bool /*has_default*/, float* values,
                                         int capacity, int* count, int* default_index, float* default_values,
                                         int default_capacity, int* default_count) {
  return QueryEnumeration<float>(*this, id, current_index, values, capacity, count, default_index, default_values,
                                 default_capacity, default_count);
}
// has_default has no effect: both halves are always filled.
KULONG ParamDB::GetCapabilityEnumeration(unsigned short id, int* current_index, bool /*has_default*/, double* values,
                                         int capacity, int* count, int* default_index, double* default_values,
                                         int default_capacity, int* default_count) {
  // The default buffer, its capacity and its count pointer are passed on whatever has_default
  // says, so a caller interested only in the current half must still provide them.
  return QueryEnumeration<double>(*this, id, current_index, values, capacity, count, default_index, default_values,
                                  default_capacity, default_count);
}
