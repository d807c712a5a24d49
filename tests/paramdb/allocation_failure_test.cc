// SPDX-License-Identifier: MIT
// Allocation failures through the allocation seam: the named result codes,
// and what the slot holds afterwards. Existing values survive a failed
// replacement; a slot object created before the failure stays.
#include <gtest/gtest.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/fake_env.h"

namespace {

using korval::testing::FailingAllocEnv;

// The current (or default) list of int array `id`; {-1} when unreadable.
std::vector<int> IntList(ParamDB& db, unsigned short id, bool defaults = false) {
  // Eight places exceed the longest list defined here, three, so a short buffer is not what {-1}
  // stands for. A successful read of an empty list returns {} instead, which lets callers tell the
  // two apart.
  int buffer[8] = {};
  int count = 0;
  const KULONG result =
      defaults ? db.GetDefaultCapability(id, buffer, 8, &count) : db.GetCurrentCapability(id, buffer, 8, &count);
  if (result != 0) return {-1};
  return std::vector<int>(buffer, buffer + count);
}

// One table row: setup fills the slot under the normal environment, operation runs with one
// allocation made to fail, and verify inspects the slot once allocations work again.
struct FailureCase {
  const char* name;
  std::function<void(ParamDB&)> setup;  // runs without failures
  std::function<KULONG(ParamDB&)> operation;
  // Counted from 1 and from the start of the operation, so what Initialize and setup allocate does
  // not shift it.
  std::uint64_t fail_nth;  // which allocation of the operation fails
  KULONG expected;
  std::function<void(ParamDB&)> verify;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class AllocationFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The lists differ in length and in values, so a half-done replacement cannot pass for either one.
const int kOld[] = {1, 2, 3};
const int kNew[] = {7, 8};

// The default is the first two elements of the current list, so the two lists stay distinguishable
// in the checks.
void DefineOldArray(ParamDB& db) { ASSERT_EQ(db.SetCapabilityArray(1, kOld, 3, true, kOld, 2), 0u); }
void DefineOldEnumeration(ParamDB& db) { ASSERT_EQ(db.SetCapabilityEnumeration(1, 2, true, kOld, 3, 1, kOld, 2), 0u); }

void ExpectEmpty(ParamDB& db) { EXPECT_EQ(db.GetType(1), PDB_NONE); }
void ExpectOldArray(ParamDB& db) {
  EXPECT_EQ(IntList(db, 1), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(IntList(db, 1, true), (std::vector<int>{1, 2}));
}
// Current index 2 of {1, 2, 3}, default index 1 of {1, 2}.
void ExpectOldEnumeration(ParamDB& db) {
  int value = 0;
  ASSERT_EQ(db.GetCurrentCapability(1, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, 3);
  ASSERT_EQ(db.GetDefaultCapability(1, &value, 0, nullptr), 0u);
  EXPECT_EQ(value, 2);
}

// Initialize and setup run before the failing environment is installed, and verify after it is
// removed, so the injected failure can hit the operation alone.
TEST_P(AllocationFailureTest, GivesTheNamedCodeAndLeavesTheSlotAsExpected) {
  const FailureCase& c = GetParam();
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  // Rows that start from an empty slot have a null setup, and calling an empty std::function would
  // throw.
  if (c.setup) c.setup(db);
  FailingAllocEnv env;
  {
    korval::platform::ScopedEnv scoped(&env);
    env.FailNth(c.fail_nth);
    EXPECT_EQ(c.operation(db), c.expected);
    // Zero here means the operation made fewer allocations than the row assumes, so fail_nth needs
    // adjusting when the allocation order changes.
    EXPECT_EQ(env.failures(), 1u) << "the chosen allocation was not reached";
  }
  c.verify(db);
}

// For arrays and enumerations in a new slot, allocation 1 is the slot object and the current and
// default lists follow as 2 and 3. In an existing slot the object is reused, so the lists are 1
// and 2.
const FailureCase kFailureCases[] = {
    {"data object", nullptr, [](ParamDB& db) { return db.SetCapabilityData(1, 5, true, 6); }, 1, PDB_ERR_DATA_ALLOC,
     ExpectEmpty},
    {"plain value object", nullptr, [](ParamDB& db) { return db.SetParam(1, 2.5f); }, 1, PDB_ERR_DATA_ALLOC,
     ExpectEmpty},
    {"rectangle object", nullptr,
     [](ParamDB& db) {
       const DrvRect rect{1, 2, 3, 4};
       return db.SetCapabilityData(1, &rect, false, nullptr);
     },
     1, PDB_ERR_DATA_ALLOC, ExpectEmpty},
    {"range object", nullptr, [](ParamDB& db) { return db.SetCapabilityRange(1, 5, true, 5, 0, 9, 1); }, 1,
     PDB_ERR_RANGE_ALLOC, ExpectEmpty},
    {"array object", nullptr, [](ParamDB& db) { return db.SetCapabilityArray(1, kNew, 2, false, nullptr, 0); }, 1,
     PDB_ERR_ARRAY_ALLOC, ExpectEmpty},
    {"plain list object", nullptr, [](ParamDB& db) { return db.SetParam(1, L"abc", 4); }, 1, PDB_ERR_ARRAY_ALLOC,
     ExpectEmpty},
    {"enumeration object", nullptr,
     [](ParamDB& db) { return db.SetCapabilityEnumeration(1, 0, true, kNew, 2, 0, kNew, 2); }, 1,
     PDB_ERR_ENUMERATION_ALLOC, ExpectEmpty},

    // A new array keeps its object when a list fails.
    {"new array, current list", nullptr,
     [](ParamDB& db) { return db.SetCapabilityArray(1, kNew, 2, false, nullptr, 0); }, 2, PDB_ERR_CURRENT_ALLOC,
     [](ParamDB& db) {
       EXPECT_EQ(db.GetType(1), 0x104);
       // An empty list rather than {-1}: the read succeeds on the surviving object and reports
       // zero elements.
       EXPECT_EQ(IntList(db, 1), std::vector<int>{});
     }},
    {"new array, default list", nullptr, [](ParamDB& db) { return db.SetParam(1, kNew, 2); }, 3, PDB_ERR_DEFAULT_ALLOC,
     [](ParamDB& db) {
       // The object and the current list took allocations 1 and 2, so {7, 8} is already in place
       // when the default copy fails.
       EXPECT_EQ(IntList(db, 1), (std::vector<int>{7, 8}));
       EXPECT_EQ(IntList(db, 1, true), std::vector<int>{});
       EXPECT_EQ(db.ResetCapability(1), PDB_ERR_NO_PARAMETER);  // no default list yet
     }},
    {"new enumeration, lists", nullptr,
     [](ParamDB& db) { return db.SetCapabilityEnumeration(1, 0, true, kNew, 2, 0, kNew, 2); }, 3, PDB_ERR_DEFAULT_ALLOC,
     [](ParamDB& db) {
       EXPECT_EQ(db.GetType(1), 0x404);
       int value = 0;
       // The object exists but no index selects an entry, so asking for the current value gives
       // the index code rather than the not-defined one.
       EXPECT_EQ(db.GetCurrentCapability(1, &value, 0, nullptr), PDB_ERR_ENUMERATION_INDEX);
     }},

    // Existing lists survive a failed replacement.
    {"array current list", DefineOldArray, [](ParamDB& db) { return db.SetCapabilityArray(1, kNew, 2, true, kNew, 2); },
     1, PDB_ERR_CURRENT_ALLOC, ExpectOldArray},
    {"array default list", DefineOldArray, [](ParamDB& db) { return db.SetCapabilityArray(1, kOld, 3, true, kNew, 2); },
     2, PDB_ERR_DEFAULT_ALLOC, ExpectOldArray},
    {"current list of an array", DefineOldArray, [](ParamDB& db) { return db.SetCurrentCapability(1, kNew, 2); }, 1,
     PDB_ERR_CURRENT_ALLOC, ExpectOldArray},
    {"plain list", DefineOldArray, [](ParamDB& db) { return db.SetParam(1, kNew, 2); }, 1, PDB_ERR_CURRENT_ALLOC,
     ExpectOldArray},
    {"array reset", DefineOldArray, [](ParamDB& db) { return db.ResetCapability(1); }, 1, PDB_ERR_RESET_ALLOC,
     ExpectOldArray},
    {"enumeration current list", DefineOldEnumeration,
     [](ParamDB& db) { return db.SetCapabilityEnumeration(1, 0, false, kNew, 2, 0, kNew, 2); }, 1,
     PDB_ERR_CURRENT_ALLOC, ExpectOldEnumeration},
    {"enumeration default list", DefineOldEnumeration,
     [](ParamDB& db) { return db.SetCapabilityEnumeration(1, 0, false, kNew, 2, 0, kNew, 2); }, 2,
     PDB_ERR_DEFAULT_ALLOC, ExpectOldEnumeration},
    // The reset fails, so the old index keeps selecting the old value.
    {"enumeration reset", DefineOldEnumeration, [](ParamDB& db) { return db.ResetCapability(1); }, 1,
     PDB_ERR_RESET_ALLOC, ExpectOldEnumeration},

    {"slot table", nullptr, [](ParamDB& db) { return db.Initialize(); }, 1, PDB_ERR_LIST_ALLOC,
     [](ParamDB& db) {
       // ID 0 would be valid in any table that has slots, so the refusal shows that no usable
       // table is left.
       EXPECT_EQ(db.SetParam(0, 1), PDB_ERR_NO_PARAMETER);
       EXPECT_EQ(db.GetType(0), PDB_NONE);
     }},
    {"slot table of a size", nullptr, [](ParamDB& db) { return db.SetListSize(10); }, 1, PDB_ERR_LIST_ALLOC,
     [](ParamDB& db) { EXPECT_EQ(db.SetParam(0, 1), PDB_ERR_NO_PARAMETER); }},
};

std::string CaseName(const ::testing::TestParamInfo<FailureCase>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    // Test names may not hold spaces or commas, so "slot table" becomes slot_table. The cast
    // matters because std::isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Seam, AllocationFailureTest, ::testing::ValuesIn(kFailureCases), CaseName);

// Counts the blocks that are still allocated.
class CountingEnv : public korval::platform::EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(korval::platform::Env::Default()) {}
  void* Allocate(std::size_t bytes) override {
    void* block = EnvWrapper::Allocate(bytes);
    if (block != nullptr) live_.fetch_add(1);
    return block;
  }
  void Deallocate(void* block) override {
    if (block != nullptr) live_.fetch_sub(1);
    EnvWrapper::Deallocate(block);
  }
  long live() const { return live_.load(); }

 private:
  std::atomic<long> live_{0};
};

TEST(SlotObjectLife, ClearingReleasesEveryObjectAndList) {
  // Declared before the database, which sits in an inner block, so the database's destructor still
  // releases through this environment before the last count is read.
  CountingEnv env;
  korval::platform::ScopedEnv scoped(&env);
  {
    ParamDB db;
    ASSERT_EQ(db.Initialize(), 0u);
    ASSERT_EQ(db.SetParam(1, 5), 0u);
    ASSERT_EQ(db.SetParam(2, kOld, 3), 0u);
    ASSERT_EQ(db.SetCapabilityEnumeration(3, 0, true, kOld, 3, 0, kOld, 3), 0u);
    ASSERT_EQ(db.SetCapabilityRange(4, 1.0, true, 1.0, 0.0, 2.0, 0.5), 0u);
    // The reset swaps the current list for a copy of the default and frees the old one, so the
    // array still owns three blocks in the total of nine.
    ASSERT_EQ(db.ResetCapability(2), 0u);
    EXPECT_EQ(env.live(), 1 + 1 + 3 + 3 + 1);  // table, value, array + 2 lists, enumeration + 2 lists, range
    db.ClearList();
    EXPECT_EQ(env.live(), 0);
    ASSERT_EQ(db.Initialize(), 0u);
    ASSERT_EQ(db.SetParam(2, kOld, 3), 0u);
    ASSERT_EQ(db.Initialize(), 0u);  // clears the old table first
    // The one live block is the new, empty table; the three blocks of the array went with the old
    // table.
    EXPECT_EQ(env.live(), 1);
    // Fills the slot again so that the destructor has an object and two lists to release besides
    // the table.
    ASSERT_EQ(db.SetParam(2, kOld, 3), 0u);
  }
  EXPECT_EQ(env.live(), 0);  // the destructor clears the table
}

}  // namespace
