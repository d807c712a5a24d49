// ParamDBAccess: the library's internal door into ParamDB's slot table, for
// the operation families of paramdb/ and the device specification loader.
// A caller takes the lock once, runs one of the four type checks and then
// reaches the slot that the check admitted, so that no other thread can
// clear the table or fill the slot in between:
//
//   korval::SectionGuard hold(ParamDBAccess::Lock(db));
//   if (KULONG result = ParamDBAccess::CheckForGetParam(db, id, type)) return result;
//   ParamBASE* slot = ParamDBAccess::Slot(db, id);
//
// Thread rule: Slot needs the lock held; the checks take it themselves
// (it is recursive).
#ifndef KORVAL_PARAMDB_PARAM_DB_ACCESS_H_
#define KORVAL_PARAMDB_PARAM_DB_ACCESS_H_

#include <korval/critical_section.h>
#include <korval/export.h>
#include <korval/param_db.h>
#include <korval/param_types.h>
#include <korval/types.h>

#include "paramdb/param_base.h"

namespace korval {

struct ParamDBAccess {
  // A type rule of type_rules.h.
  using Rule = KULONG (*)(PDB_TYPE stored, PDB_TYPE requested);

  static CCriticalSection& Lock(ParamDB& db) KORVAL_THREAD_ANNOTATION(lock_returned(db.m_Lock)) { return db.m_Lock; }
  // The slot `id`, which a check under the same hold has admitted (so `id`
  // lies within the table).
  static ParamBASE*& Slot(ParamDB& db, unsigned short id) KORVAL_REQUIRES(db.m_Lock) { return db.m_SlotList[id]; }

  // Judges slot `id` by `rule` under the lock: PDB_ERR_NO_PARAMETER for an
  // ID at or beyond the table size (always so without a table), else the
  // rule's result.
  static KULONG CheckSlot(ParamDB& db, unsigned short id, PDB_TYPE requested, Rule rule);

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
