// SPDX-License-Identifier: MIT
// The four type rules (stored type x requested type x expected code), and
// the ID check in front of them.
#include "paramdb/type_rules.h"

#include <gtest/gtest.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "paramdb/param_db_access.h"

namespace korval {
namespace {

constexpr PDB_TYPE T(int value) { return static_cast<PDB_TYPE>(value); }

constexpr KULONG kOk = 0;
constexpr KULONG kUndefined = PDB_ERR_NOT_DEFINED;
constexpr KULONG kMismatch = PDB_ERR_TYPE_MISMATCH;

struct RuleCase {
  PDB_TYPE stored;
  PDB_TYPE requested;
  KULONG get_param;    // CheckForGetParam
  KULONG set_param;    // CheckForSetParam
  KULONG get_current;  // CheckForGetCurrentParam
  KULONG set_current;  // CheckForSetCurrentParam
};

std::ostream& operator<<(std::ostream& out, const RuleCase& c) {
  return out << std::hex << "stored 0x" << c.stored << " requested 0x" << c.requested;
}

class TypeRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TypeRuleTest, JudgesTheStoredType) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(GetParamRule(c.stored, c.requested), c.get_param);
  EXPECT_EQ(SetParamRule(c.stored, c.requested), c.set_param);
  EXPECT_EQ(GetCurrentParamRule(c.stored, c.requested), c.get_current);
  EXPECT_EQ(SetCurrentParamRule(c.stored, c.requested), c.set_current);
}

// clang-format off
const RuleCase kRuleCases[] = {
  //  stored        requested     get         set        get current  set current
  // An empty slot: readers find nothing defined, writers may create.
  {PDB_NONE,       PDB_INT,      kUndefined, kOk,       kUndefined,  kUndefined},
  {PDB_NONE,       T(0x104),     kUndefined, kOk,       kUndefined,  kUndefined},
  {PDB_NONE,       T(0x404),     kUndefined, kOk,       kUndefined,  kUndefined},
  // The same type passes every rule.
  {PDB_INT,        PDB_INT,      kOk,        kOk,       kOk,         kOk},
  {PDB_DRVRECT,    PDB_DRVRECT,  kOk,        kOk,       kOk,         kOk},
  {PDB_CHAR,       PDB_CHAR,     kOk,        kOk,       kOk,         kOk},
  {T(0x10A),       T(0x10A),     kOk,        kOk,       kOk,         kOk},
  {T(0x104),       T(0x104),     kOk,        kOk,       kOk,         kOk},
  {T(0x204),       T(0x204),     kOk,        kOk,       kMismatch,   kMismatch},
  {T(0x404),       T(0x404),     kOk,        kOk,       kMismatch,   kMismatch},
  // Another element code.
  {PDB_INT,        PDB_FLOAT,    kMismatch,  kMismatch, kMismatch,   kMismatch},
  {PDB_INT,        PDB_UINT,     kMismatch,  kMismatch, kMismatch,   kMismatch},
  {T(0x10A),       T(0x102),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  // The current-value rules read the value of any non-array kind.
  {PDB_INT,        T(0x204),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  {T(0x204),       PDB_INT,      kMismatch,  kMismatch, kOk,         kOk},
  {T(0x404),       PDB_INT,      kMismatch,  kMismatch, kOk,         kOk},
  {T(0x205),       PDB_FLOAT,    kMismatch,  kMismatch, kOk,         kOk},
  {T(0x409),       PDB_DOUBLE,   kMismatch,  kMismatch, kOk,         kOk},
  {T(0x401),       PDB_BOOL,     kMismatch,  kMismatch, kOk,         kOk},
  // ... but a plain request never meets an array, nor an array request a
  // non-array.
  {T(0x104),       PDB_INT,      kMismatch,  kMismatch, kMismatch,   kMismatch},
  {PDB_INT,        T(0x104),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  {T(0x204),       T(0x104),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  {T(0x103),       T(0x104),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  // A range is readable as an enumeration of its element type.
  {T(0x204),       T(0x404),     kOk,        kMismatch, kMismatch,   kMismatch},
  {T(0x208),       T(0x408),     kOk,        kMismatch, kMismatch,   kMismatch},
  {T(0x205),       T(0x405),     kOk,        kMismatch, kMismatch,   kMismatch},
  {T(0x204),       T(0x408),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  {T(0x404),       T(0x204),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  {T(0x104),       T(0x404),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  // An int request reads a short slot; a write never widens.
  {PDB_SHORT,      PDB_INT,      kMismatch,  kMismatch, kOk,         kMismatch},
  {T(0x203),       PDB_INT,      kMismatch,  kMismatch, kOk,         kMismatch},
  {T(0x403),       PDB_INT,      kMismatch,  kMismatch, kOk,         kMismatch},
  {T(0x103),       T(0x104),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  {PDB_SHORT,      PDB_USHORT,   kMismatch,  kMismatch, kMismatch,   kMismatch},
  {PDB_INT,        PDB_SHORT,    kMismatch,  kMismatch, kMismatch,   kMismatch},
  {PDB_USHORT,     PDB_UINT,     kMismatch,  kMismatch, kMismatch,   kMismatch},
  // A kind the current-value rules do not know is refused.
  {PDB_INT,        T(0x304),     kMismatch,  kMismatch, kMismatch,   kMismatch},
  {T(0x604),       PDB_INT,      kMismatch,  kMismatch, kMismatch,   kMismatch},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(AllRules, TypeRuleTest, ::testing::ValuesIn(kRuleCases));

// --- The checks of a ParamDB ---------------------------------------------

TEST(TypeChecks, AnIdBeyondTheTableIsNoParameter) {
  ParamDB db;
  using Check = KULONG (*)(ParamDB&, unsigned short, PDB_TYPE);
  const Check checks[] = {ParamDBAccess::CheckForGetParam, ParamDBAccess::CheckForSetParam,
                          ParamDBAccess::CheckForGetCurrentParam, ParamDBAccess::CheckForSetCurrentParam};
  for (Check check : checks) EXPECT_EQ(check(db, 0, PDB_INT), PDB_ERR_NO_PARAMETER);  // no table
  ASSERT_EQ(db.Initialize(), 0u);
  for (Check check : checks) {
    EXPECT_EQ(check(db, 145, PDB_INT), PDB_ERR_NO_PARAMETER);
    EXPECT_EQ(check(db, 65535, PDB_INT), PDB_ERR_NO_PARAMETER);
  }
  EXPECT_EQ(ParamDBAccess::CheckForGetParam(db, 144, PDB_INT), PDB_ERR_NOT_DEFINED);
  EXPECT_EQ(ParamDBAccess::CheckForSetParam(db, 144, PDB_INT), 0u);
}

TEST(TypeChecks, JudgeTheSlotsObject) {
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  ASSERT_EQ(db.SetCapabilityRange(7, 5, true, 5, 0, 10, 1), 0u);
  ASSERT_EQ(db.SetCapabilityData(8, static_cast<short>(-2), false, static_cast<short>(0)), 0u);
  EXPECT_EQ(ParamDBAccess::CheckForGetParam(db, 7, T(0x404)), 0u);
  EXPECT_EQ(ParamDBAccess::CheckForGetParam(db, 7, PDB_INT), PDB_ERR_TYPE_MISMATCH);
  EXPECT_EQ(ParamDBAccess::CheckForSetParam(db, 7, T(0x204)), 0u);
  EXPECT_EQ(ParamDBAccess::CheckForGetCurrentParam(db, 8, PDB_INT), 0u);
  EXPECT_EQ(ParamDBAccess::CheckForSetCurrentParam(db, 8, PDB_INT), PDB_ERR_TYPE_MISMATCH);
}

}  // namespace
}  // namespace korval
