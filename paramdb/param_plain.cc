// SPDX-License-Identifier: MIT
// ParamDB's plain parameters: GetParam and SetParam are the data and array
// families without a default of their own (a new slot takes its first
// value as default).
#include <korval/param_db.h>

#include "paramdb/capability_families.h"

using korval::DefineArray;
using korval::DefineData;
using korval::QueryArray;
using korval::QueryData;

// One pointer after the id reads a single value; the overloads with a capacity and a count read a
// list. The pointer's type picks the element type asked for. The trailing false and nullptr ask
// for no default value.
KULONG ParamDB::GetParam(unsigned short id, int* value) { return QueryData<int>(*this, id, value, false, nullptr); }
KULONG ParamDB::GetParam(unsigned short id, unsigned int* value) {
  return QueryData<unsigned int>(*this, id, value, false, nullptr);
}
KULONG ParamDB::GetParam(unsigned short id, float* value) { return QueryData<float>(*this, id, value, false, nullptr); }

// The closing false, nullptr, 0, nullptr fill the places of a default list's buffer, capacity and
// count, so only one list is read.
KULONG ParamDB::GetParam(unsigned short id, int* values, int capacity, int* count) {
  return QueryArray<int>(*this, id, values, capacity, count, false, nullptr, 0, nullptr);
}
KULONG ParamDB::GetParam(unsigned short id, unsigned int* values, int capacity, int* count) {
  return QueryArray<unsigned int>(*this, id, values, capacity, count, false, nullptr, 0, nullptr);
}
KULONG ParamDB::GetParam(unsigned short id, float* values, int capacity, int* count) {
  return QueryArray<float>(*this, id, values, capacity, count, false, nullptr, 0, nullptr);
}
// The capacity counts wchar_t elements, not bytes, and no terminator is added here.
KULONG ParamDB::GetParam(unsigned short id, wchar_t* text, int capacity, int* count) {
  return QueryArray<wchar_t>(*this, id, text, capacity, count, false, nullptr, 0, nullptr);
}
KULONG ParamDB::GetParam(unsigned short id, char* text, int capacity, int* count) {
  return QueryArray<char>(*this, id, text, capacity, count, false, nullptr, 0, nullptr);
}

// The value arrives by copy, so &value points to this call's own parameter and is valid only until
// the return.
KULONG ParamDB::SetParam(unsigned short id, int value) { return DefineData<int>(*this, id, &value, false, nullptr); }
KULONG ParamDB::SetParam(unsigned short id, unsigned int value) {
  return DefineData<unsigned int>(*this, id, &value, false, nullptr);
}
KULONG ParamDB::SetParam(unsigned short id, float value) {
  return DefineData<float>(*this, id, &value, false, nullptr);
}

// A count of 1 still defines a list, not a single value.
KULONG ParamDB::SetParam(unsigned short id, int const* values, int count) {
  return DefineArray<int>(*this, id, values, count, false, nullptr, 0);
}
KULONG ParamDB::SetParam(unsigned short id, unsigned int const* values, int count) {
  return DefineArray<unsigned int>(*this, id, values, count, false, nullptr, 0);
}
KULONG ParamDB::SetParam(unsigned short id, float const* values, int count) {
  return DefineArray<float>(*this, id, values, count, false, nullptr, 0);
}
KULONG ParamDB::SetParam(unsigned short id, wchar_t const* text, int count) {
  return DefineArray<wchar_t>(*this, id, text, count, false, nullptr, 0);
}
// The count alone gives the length; the text is not scanned for a terminator here. "abc" with
// count 3 goes on as three elements, with count 4 as four, its closing zero included.
KULONG ParamDB::SetParam(unsigned short id, char const* text, int count) {
  return DefineArray<char>(*this, id, text, count, false, nullptr, 0);
}
