// SPDX-License-Identifier: MIT
// Parsing one IPM value text and storing it in a parameter slot; the body
// of ParamDB::SetIPMParam.
//
// By prefix (see ipm_prefix.h), the value proper after the first colon is:
//   T_UINT_     one unsigned decimal integer (as wcstoul in base 10 with a
//               32-bit unsigned long: leading blanks and a sign allowed,
//               too large gives 4294967295, no digits give 0)
//   T_FLOAT_    one decimal number (as wcstod in the "C" locale), narrowed
//               to a 32-bit float
//   T_UINT_A_,  a comma-separated list of those; an empty value is one
//   T_FLOAT_A_  element, a comma that ends the text adds no element, and an
//               element without digits reads 0
//   T_STR_      a wide string, optionally in double quotes
//   T_CSTR_     the same, stored as UTF-8 8-bit text
// Strings: the text is cut at its first line feed and then at its last
// double quote, and a double quote that opens the value proper is skipped;
// the stored string includes its terminating zero.
//
// Thread rule: any thread; each store takes the ParamDB lock by itself.
#ifndef KORVAL_IPM_IPM_VALUE_H_
#define KORVAL_IPM_IPM_VALUE_H_

#include <cstdint>

#include <korval/param_db.h>
#include <korval/types.h>

namespace korval::ipm {

// Parses `text` and stores it in parameter `id` of `db` through the
// SetParam overload of its type. May write zeros into `text` (strings).
// Returns 0, or: PDB_ERR_NO_PARAMETER for a null text, a text without a
// type prefix or without a colon, or an 8-bit buffer that cannot be
// allocated; PDB_ERR_IPM_UINT_LIST_ALLOC or PDB_ERR_IPM_FLOAT_LIST_ALLOC
// when a list cannot be allocated; otherwise the code of SetParam (for
// instance PDB_ERR_TYPE_MISMATCH when the slot holds another type).
KULONG StoreIpmValue(ParamDB& db, unsigned short id, wchar_t* text);

// The unsigned conversion of T_UINT_ values and list elements.
std::uint32_t ReadIpmUnsigned(const wchar_t* text);
// The float conversion of T_FLOAT_ values and list elements.
float ReadIpmFloat(const wchar_t* text);

}  // namespace korval::ipm

#endif  // KORVAL_IPM_IPM_VALUE_H_
