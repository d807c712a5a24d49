// SPDX-License-Identifier: MIT
// ParamDB's slot table: its life, the slot types and the four type checks.
#include <korval/param_db.h>
#include <korval/param_ids.h>
#include <korval/result_codes.h>

#include <cstdint>
#include <limits>

#include "frame/section_guard.h"
#include "paramdb/param_base.h"
#include "paramdb/param_db_access.h"
#include "paramdb/type_rules.h"
#include "platform/allocation.h"

namespace {

// The table size that Initialize creates (IDs 0 to 144).
constexpr KULONG kInitialListSize = korval::param::kDefaultSlotCount;

}  // namespace

// Keeps an owned array of ParamBASE pointers indexed by parameter ID, where null marks an empty
// slot. The pointer and the size change under the exclusive lock, and size 0 goes with a null
// pointer. Until Initialize or SetListSize succeeds, every ID counts as no parameter. The type
// checks read a slot's stored type under the lock and leave the verdict to a rule function.
ParamDB::ParamDB() : m_ListSize(0), m_SlotList(nullptr) {}

ParamDB::~ParamDB() { ClearList(); }

KULONG ParamDB::Initialize() { return SetListSize(kInitialListSize); }

KULONG ParamDB::SetListSize(KULONG size) {
  korval::WriteGuard hold(m_Lock);
  // The old table goes first, so each error return below leaves the database without one.
  ClearListLocked();
  if (size == 0) return PDB_ERR_NO_PARAMETER;
  // Widening to 64 bits keeps the product from wrapping in 32. With 8-byte pointers, 536870911
  // slots pass and 536870912 are refused.
  if (static_cast<std::uint64_t>(size) * sizeof(korval::ParamBASE*) > std::numeric_limits<std::uint32_t>::max()) {
    return PDB_ERR_LIST_ALLOC;
  }
  korval::platform::UniqueBlock<korval::ParamBASE*> slots = korval::platform::AllocateBlock<korval::ParamBASE*>(size);
  if (!slots) return PDB_ERR_LIST_ALLOC;
  for (KULONG i = 0; i < size; ++i) slots[i] = nullptr;
  m_SlotList = slots.release();
  m_ListSize = size;
  return 0;
}

void ParamDB::ClearList() {
  korval::WriteGuard hold(m_Lock);
  ClearListLocked();
}

// Needs the exclusive hold of its caller; SetListSize calls this and not ClearList, which would
// lock again.
void ParamDB::ClearListLocked() {
  if (m_SlotList != nullptr) {
    for (KULONG i = 0; i < m_ListSize; ++i) {
      korval::DeleteSlotObject(m_SlotList[i]);
      m_SlotList[i] = nullptr;
    }
    korval::platform::Deallocate(m_SlotList);
    m_SlotList = nullptr;
  }
  m_ListSize = 0;
}

KULONG ParamDB::Free() { return 0; }

PDB_TYPE ParamDB::GetType(unsigned short id) {
  korval::ReadGuard hold(m_Lock);
  if (id >= m_ListSize || m_SlotList[id] == nullptr) return PDB_NONE;
  return m_SlotList[id]->GetType();
}

KULONG ParamDB::CheckForGetParam(unsigned short id, PDB_TYPE type) {
  return korval::ParamDBAccess::CheckSlot(*this, id, type, korval::GetParamRule);
}

KULONG ParamDB::CheckForSetParam(unsigned short id, PDB_TYPE type) {
  return korval::ParamDBAccess::CheckSlot(*this, id, type, korval::SetParamRule);
}

KULONG ParamDB::CheckForGetCurrentParam(unsigned short id, PDB_TYPE type) {
  return korval::ParamDBAccess::CheckSlot(*this, id, type, korval::GetCurrentParamRule);
}

KULONG ParamDB::CheckForSetCurrentParam(unsigned short id, PDB_TYPE type) {
  return korval::ParamDBAccess::CheckSlot(*this, id, type, korval::SetCurrentParamRule);
}

namespace korval {

KULONG ParamDBAccess::CheckSlot(ParamDB& db, unsigned short id, PDB_TYPE requested, Rule rule) {
  ReadGuard hold(db.m_Lock);
  return CheckLocked(db, id, requested, rule);
}

KULONG ParamDBAccess::CheckLocked(ParamDB& db, unsigned short id, PDB_TYPE requested, Rule rule) {
  // This test must come before the indexing: without a table the size is 0, so the null m_SlotList
  // is not touched.
  if (id >= db.m_ListSize) return PDB_ERR_NO_PARAMETER;
  const ParamBASE* slot = db.m_SlotList[id];
  return rule(slot == nullptr ? PDB_NONE : slot->GetType(), requested);
}

}  // namespace korval
