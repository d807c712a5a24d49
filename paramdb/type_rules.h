// SPDX-License-Identifier: MIT
// The four rules by which a slot's stored type admits a requested access.
// `stored` is PDB_NONE for an empty slot. Each returns 0 when the access is
// allowed, else PDB_ERR_NOT_DEFINED or PDB_ERR_TYPE_MISMATCH. The ID check
// (PDB_ERR_NO_PARAMETER) comes before them, in ParamDB.
//
// Thread rule: pure functions.
#ifndef KORVAL_PARAMDB_TYPE_RULES_H_
#define KORVAL_PARAMDB_TYPE_RULES_H_

#include <korval/param_types.h>
#include <korval/types.h>

namespace korval {

// Reading whole values: the exact type, or a range requested as an
// enumeration of the same element code. Empty: PDB_ERR_NOT_DEFINED.
KULONG GetParamRule(PDB_TYPE stored, PDB_TYPE requested);
// Defining or writing: an empty slot, or the exact type.
KULONG SetParamRule(PDB_TYPE stored, PDB_TYPE requested);
// Reading a current or default value: an array request needs exactly that
// array; a plain element request meets a single value, range or
// enumeration of that element code, and PDB_INT also meets PDB_SHORT.
// Empty: PDB_ERR_NOT_DEFINED.
KULONG GetCurrentParamRule(PDB_TYPE stored, PDB_TYPE requested);
// Writing a current value: as GetCurrentParamRule, without the widening.
KULONG SetCurrentParamRule(PDB_TYPE stored, PDB_TYPE requested);

}  // namespace korval

#endif  // KORVAL_PARAMDB_TYPE_RULES_H_
