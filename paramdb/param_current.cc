// SPDX-License-Identifier: MIT
// ParamDB's current and default values of any slot kind: every overload
// forwards to its family in current_families.h.
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "paramdb/current_families.h"
#include "paramdb/param_base.h"
#include "paramdb/param_db_access.h"

using korval::ReadCapabilityValue;
using korval::Which;
using korval::WriteCurrentList;
using korval::WriteCurrentValue;

// Each typed overload turns a parameter ID and an element type into one call of a shared template,
// which gets the database itself and supplies the returned result code. Current and default reads
// share one template and differ by a Which argument; single values and lists are written through
// two others. The forwarders take no lock and test no argument here. ResetCapability does its work
// in place: it locks, checks the slot and calls the object's virtual Reset under one hold.
KULONG ParamDB::GetCurrentCapability(unsigned short id, bool* value, int capacity, int* count) {
  return ReadCapabilityValue<bool>(*this, id, Which::kCurrent, value, capacity, count);
}
KULONG ParamDB::GetCurrentCapability(unsigned short id, signed char* value, int capacity, int* count) {
  return ReadCapabilityValue<signed char>(*this, id, Which::kCurrent, value, capacity, count);
}
KULONG ParamDB::GetCurrentCapability(unsigned short id, short* value, int capacity, int* count) {
  return ReadCapabilityValue<short>(*this, id, Which::kCurrent, value, capacity, count);
}
KULONG ParamDB::GetCurrentCapability(unsigned short id, int* value, int capacity, int* count) {
  return ReadCapabilityValue<int>(*this, id, Which::kCurrent, value, capacity, count);
}
KULONG ParamDB::GetCurrentCapability(unsigned short id, float* value, int capacity, int* count) {
  return ReadCapabilityValue<float>(*this, id, Which::kCurrent, value, capacity, count);
}
KULONG ParamDB::GetCurrentCapability(unsigned short id, unsigned char* value, int capacity, int* count) {
  return ReadCapabilityValue<unsigned char>(*this, id, Which::kCurrent, value, capacity, count);
}
KULONG ParamDB::GetCurrentCapability(unsigned short id, unsigned short* value, int capacity, int* count) {
  return ReadCapabilityValue<unsigned short>(*this, id, Which::kCurrent, value, capacity, count);
}
KULONG ParamDB::GetCurrentCapability(unsigned short id, unsigned int* value, int capacity, int* count) {
  return ReadCapabilityValue<unsigned int>(*this, id, Which::kCurrent, value, capacity, count);
}
// wchar_t is a distinct type in C++, so this overload can stand beside the integer ones even where
// it has the same width as one of them.
KULONG ParamDB::GetCurrentCapability(unsigned short id, wchar_t* value, int capacity, int* count) {
  return ReadCapabilityValue<wchar_t>(*this, id, Which::kCurrent, value, capacity, count);
}

// The signatures match GetCurrentCapability, so only Which::kDefault sends the read to the default
// value; kCurrent in its place would still compile. No overload in this file writes a default.
KULONG ParamDB::GetDefaultCapability(unsigned short id, bool* value, int capacity, int* count) {
  return ReadCapabilityValue<bool>(*this, id, Which::kDefault, value, capacity, count);
}
KULONG ParamDB::GetDefaultCapability(unsigned short id, signed char* value, int capacity, int* count) {
  return ReadCapabilityValue<signed char>(*this, id, Which::kDefault, value, capacity, count);
}
KULONG ParamDB::GetDefaultCapability(unsigned short id, short* value, int capacity, int* count) {
  return ReadCapabilityValue<short>(*this, id, Which::kDefault, value, capacity, count);
}
KULONG ParamDB::GetDefaultCapability(unsigned short id, int* value, int capacity, int* count) {
  return ReadCapabilityValue<int>(*this, id, Which::kDefault, value, capacity, count);
}
KULONG ParamDB::GetDefaultCapability(unsigned short id, float* value, int capacity, int* count) {
  return ReadCapabilityValue<float>(*this, id, Which::kDefault, value, capacity, count);
}
KULONG ParamDB::GetDefaultCapability(unsigned short id, unsigned char* value, int capacity, int* count) {
  return ReadCapabilityValue<unsigned char>(*this, id, Which::kDefault, value, capacity, count);
}
KULONG ParamDB::GetDefaultCapability(unsigned short id, unsigned short* value, int capacity, int* count) {
  return ReadCapabilityValue<unsigned short>(*this, id, Which::kDefault, value, capacity, count);
}
KULONG ParamDB::GetDefaultCapability(unsigned short id, unsigned int* value, int capacity, int* count) {
  return ReadCapabilityValue<unsigned int>(*this, id, Which::kDefault, value, capacity, count);
}
KULONG ParamDB::GetDefaultCapability(unsigned short id, wchar_t* value, int capacity, int* count) {
  return ReadCapabilityValue<wchar_t>(*this, id, Which::kDefault, value, capacity, count);
}

KULONG ParamDB::SetCurrentCapability(unsigned short id, bool value) {
  return WriteCurrentValue<bool>(*this, id, value);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, signed char value) {
  return WriteCurrentValue<signed char>(*this, id, value);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, short value) {
  return WriteCurrentValue<short>(*this, id, value);
}
// The argument's static type, not the slot's, picks the overload: 5 comes here, 5u goes to
// unsigned int and 5.0f to float. To reach the short overload, cast first.
KULONG ParamDB::SetCurrentCapability(unsigned short id, int value) { return WriteCurrentValue<int>(*this, id, value); }
KULONG ParamDB::SetCurrentCapability(unsigned short id, float value) {
  return WriteCurrentValue<float>(*this, id, value);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, unsigned char value) {
  return WriteCurrentValue<unsigned char>(*this, id, value);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, unsigned short value) {
  return WriteCurrentValue<unsigned short>(*this, id, value);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, unsigned int value) {
  return WriteCurrentValue<unsigned int>(*this, id, value);
}

// The count parameter sets the list setters apart from the single-value ones. It is a signed int
// and reaches WriteCurrentList unchanged, zero and negative values included.
KULONG ParamDB::SetCurrentCapability(unsigned short id, bool const* values, int count) {
  return WriteCurrentList<bool>(*this, id, values, count);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, signed char const* values, int count) {
  return WriteCurrentList<signed char>(*this, id, values, count);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, short const* values, int count) {
  return WriteCurrentList<short>(*this, id, values, count);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, int const* values, int count) {
  return WriteCurrentList<int>(*this, id, values, count);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, float const* values, int count) {
  return WriteCurrentList<float>(*this, id, values, count);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, unsigned char const* values, int count) {
  return WriteCurrentList<unsigned char>(*this, id, values, count);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, unsigned short const* values, int count) {
  return WriteCurrentList<unsigned short>(*this, id, values, count);
}
KULONG ParamDB::SetCurrentCapability(unsigned short id, unsigned int const* values, int count) {
  return WriteCurrentList<unsigned int>(*this, id, values, count);
}
// Wide characters are written here as a list only, in line with param_classes.cc, which gives
// wchar_t an array class but no single-value, range or enumeration class.
KULONG ParamDB::SetCurrentCapability(unsigned short id, wchar_t const* values, int count) {
  return WriteCurrentList<wchar_t>(*this, id, values, count);
}

// The hold is exclusive because Reset changes the object: a ParamData slot with current 7 and
// default 3 ends with 3 in both. It spans check and call, so no other thread can clear the table
// in between.
KULONG ParamDB::ResetCapability(unsigned short id) {
  korval::WriteGuard hold(m_Lock);
  // Any filled slot may be reset; an empty one or an ID beyond the table
  // is no parameter.
  const auto filled = [](PDB_TYPE stored, PDB_TYPE) -> KULONG { return stored == PDB_NONE ? PDB_ERR_NO_PARAMETER : 0; };
  // CheckLocked relies on the hold above; CheckSlot would take the non-recursive lock a second
  // time. In a table of 145 slots, ID 145 fails the size test before filled runs, while an empty
  // slot 144 reaches filled as PDB_NONE. The requested type passed here is only a filler, since
  // filled ignores its second argument.
  if (KULONG result = korval::ParamDBAccess::CheckLocked(*this, id, PDB_NONE, filled)) return result;
  // The slot cannot be null here: CheckLocked reports a null slot as PDB_NONE, which filled
  // refuses.
  return korval::ParamDBAccess::Slot(*this, id)->Reset();
}
