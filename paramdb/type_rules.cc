// SPDX-License-Identifier: MIT
#include "paramdb/type_rules.h"

#include <korval/result_codes.h>

#include "paramdb/element_traits.h"

namespace korval {
namespace {

// The kind byte (bits 8 to 15) of a type.
constexpr int KindByte(PDB_TYPE type) { return KindOf(type) >> 8; }

// The shared rule of the two current-value checks.
KULONG CurrentValueRule(PDB_TYPE stored, PDB_TYPE requested, bool int_reads_short) {
  if (stored == PDB_NONE) return PDB_ERR_NOT_DEFINED;
  // Equality covers kind and element together, so an array request gets no widening, even for
  // reading.
  if (KindByte(requested) == 0x01) return stored == requested ? 0 : PDB_ERR_TYPE_MISMATCH;
  if (KindByte(requested) != 0) return PDB_ERR_TYPE_MISMATCH;
  const int stored_kind = KindByte(stored);
  // Has to precede the element test, which ignores the kind: a stored int array would otherwise
  // pass as a plain int.
  if (stored_kind != 0 && stored_kind != 0x02 && stored_kind != 0x04) return PDB_ERR_TYPE_MISMATCH;
  if (ElementOf(stored) == ElementOf(requested)) return 0;
  // Widening goes one way: a stored short always fits an int, but writing an int such as 70000
  // would not fit a short.
  if (int_reads_short && requested == PDB_INT && ElementOf(stored) == PDB_SHORT) return 0;
  return PDB_ERR_TYPE_MISMATCH;
}

}  // namespace

KULONG GetParamRule(PDB_TYPE stored, PDB_TYPE requested) {
  // Comes before the equality test, where PDB_NONE requested from an empty slot would pass.
  if (stored == PDB_NONE) return PDB_ERR_NOT_DEFINED;
  if (stored == requested) return 0;
  const bool range_as_enumeration =
      (stored & PDB_RANGE) != 0 && (requested & PDB_ENUMERATION) != 0 && ElementOf(stored) == ElementOf(requested);
  return range_as_enumeration ? 0 : PDB_ERR_TYPE_MISMATCH;
}

KULONG SetParamRule(PDB_TYPE stored, PDB_TYPE requested) {
  // An empty slot passes here, unlike in the read rules, so that a first write can define it.
  if (stored == PDB_NONE || stored == requested) return 0;
  return PDB_ERR_TYPE_MISMATCH;
}

KULONG GetCurrentParamRule(PDB_TYPE stored, PDB_TYPE requested) {
  return CurrentValueRule(stored, requested, /*int_reads_short=*/true);
}

KULONG SetCurrentParamRule(PDB_TYPE stored, PDB_TYPE requested) {
  return CurrentValueRule(stored, requested, /*int_reads_short=*/false);
}

}  // namespace korval
