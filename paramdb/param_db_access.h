// SPDX-License-Identifier: MIT
// ParamDBAccess: the library's internal door into ParamDB's slot table, for
// the operation families of paramdb/ and the device specification loader.
// A caller takes the lock once (shared to read, exclusive to change), runs
// one of the four type rules under that hold and then reaches the slot that
// the rule admitted, so that no other thread can clear the table or fill
// the slot in between:
//
//   korval::ReadGuard hold(ParamDBAccess::Lock(db));
//   if (KULONG result = ParamDBAccess::CheckLocked(db, id, type, GetParamRule)) return result;
//   const ParamBASE* slot = ParamDBAccess::SlotForRead(db, id);
//
// Thread rule: CheckLocked and SlotForRead need the lock held at least
// shared, Slot exclusive; the lock is not recursive. The CheckFor* calls
// take the lock themselves, for callers that hold nothing.
#ifndef KORVAL_PARAMDB_PARAM_DB_ACCESS_H_
#define KORVAL_PARAMDB_PARAM_DB_ACCESS_H_

#include <korval/shared_section.h>
#include <korval/export.h>
#include <korval/param_db.h>
#include <korval/param_types.h>
#include <korval/types.h>

#include "paramdb/param_base.h"

namespace korval {

struct ParamDBAccess {
  // A type rule of type_rules.h.
  using Rule = KULONG (*)(PDB_TYPE stored, PDB_TYPE requested);

  static CSharedSection& Lock(ParamDB& db) KORVAL_THREAD_ANNOTATION(lock_returned(db.m_Lock)) { return db.m_Lock; }
  // The slot `id`, which a check under the same hold has admitted (so `id`
  // lies within the table): to change it, or to read it.
  static ParamBASE*& Slot(ParamDB& db, unsigned short id) KORVAL_REQUIRES(db.m_Lock) { return db.m_SlotList[id]; }
  static ParamBASE* SlotForRead(ParamDB& db, unsigned short id) KORVAL_REQUIRES_SHARED(db.m_Lock) {
    return db.m_SlotList[id];
  }

  // Judges slot `id` by `rule` under the caller's hold: PDB_ERR_NO_PARAMETER
  // for an ID at or beyond the table size (always so without a table), else
  // the rule's result.
  static KULONG CheckLocked(ParamDB& db, unsigned short id, PDB_TYPE requested, Rule rule)
      KORVAL_REQUIRES_SHARED(db.m_Lock);
  // CheckLocked in a shared hold of its own.
  static KULONG CheckSlot(ParamDB& db, unsigned short id, PDB_TYPE requested, Rule rule) KORVAL_EXCLUDES(db.m_Lock);

  static KULONG CheckForGetParam(ParamDB& db, unsigned short id, PDB_TYPE type) {
    return db.CheckForGetParam(id, type);
  }
  static KULONG CheckForSetParam(ParamDB& db, unsigned short id, PDB_TYPE type) {
    return db.CheckForSetParam(id, type);
  }
  static KULONG CheckForGetCurrentParam(ParamDB& db, unsigned short id, PDB_TYPE type) {
    return db.CheckForGetCurrentParam(id, type);
  }
  static KULONG CheckForSetCurrentParam(ParamDB& db, unsigned short id, PDB_TYPE type) {
    return db.CheckForSetCurrentParam(id, type);
  }
};

}  // namespace korval

#endif  // KORVAL_PARAMDB_PARAM_DB_ACCESS_H_
