// SPDX-License-Identifier: MIT
// The type prefixes of IPM value texts. A value text starts with one of
// them, and its value proper follows the first colon of the text:
// "T_UINT_A_:75,150,300". The prefix alone decides the slot type.
//
// Thread rule: constant data and pure functions.
#ifndef KORVAL_IPM_IPM_PREFIX_H_
#define KORVAL_IPM_IPM_PREFIX_H_

#include <cstddef>
#include <cwchar>

#include <korval/param_types.h>

namespace korval::ipm {

struct IpmPrefix {
  const wchar_t* text;
  std::size_t length;
  PDB_TYPE type;
};

// Tested in this order: each longer prefix comes before the shorter one it
// starts with. Compared case-sensitively over the prefix's own length, so
// anything may stand between the prefix and the colon ("T_FLOAT_DPI:2.5"
// is a float).
inline constexpr IpmPrefix kIpmPrefixes[] = {
    {L"T_FLOAT_A_", 10, static_cast<PDB_TYPE>(PDB_FLOAT | PDB_ARRAY)},
    {L"T_UINT_A_", 9, static_cast<PDB_TYPE>(PDB_UINT | PDB_ARRAY)},
    {L"T_FLOAT_", 8, PDB_FLOAT},
    {L"T_UINT_", 7, PDB_UINT},
    {L"T_STR_", 6, static_cast<PDB_TYPE>(PDB_WCHAR | PDB_ARRAY)},
    {L"T_CSTR_", 7, static_cast<PDB_TYPE>(PDB_CHAR | PDB_ARRAY)},
};

// The prefix that `text` starts with, or nullptr (also for a null text).
inline const IpmPrefix* FindIpmPrefix(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  for (const IpmPrefix& prefix : kIpmPrefixes) {
    if (std::wcsncmp(text, prefix.text, prefix.length) == 0) return &prefix;
  }
  return nullptr;
}

// The slot type that `text` asks for; PDB_NONE when it has no prefix.
inline PDB_TYPE ClassifyIpmPrefix(const wchar_t* text) {
  const IpmPrefix* prefix = FindIpmPrefix(text);
  return prefix == nullptr ? PDB_NONE : prefix->type;
}

}  // namespace korval::ipm

#endif  // KORVAL_IPM_IPM_PREFIX_H_
