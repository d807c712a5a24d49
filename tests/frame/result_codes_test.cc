// SPDX-License-Identifier: MIT
#include <korval/result_codes.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ResultCodesTest, EveryCodeIsUniqueAndFollowsTheFieldLayout) {
  std::set<KULONG> values;
  std::set<std::string> names;
  for (const korval::ResultCodeInfo& info : korval::kResultCodes) {
    EXPECT_TRUE(values.insert(info.value).second) << info.name;
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    KULONG side = info.value >> 16;
    KULONG category = (info.value >> 8) & 0xFF;
    std::string name = info.name;
    EXPECT_EQ(side, name.rfind("IDB_ERR_", 0) == 0 ? 7u : 8u) << name;
    EXPECT_TRUE(category == 0x98 || category == 0xCA || category == 0xFC) << name;
    EXPECT_EQ(korval::ResultCategory(info.value), category) << name;
    EXPECT_NE(std::string(info.meaning), "") << name;
  }
  EXPECT_EQ(values.size(), 58u);
}

TEST(ResultCodesTest, ConstantsAndLookupAgree) {
  EXPECT_EQ(IDB_ERR_BLOCKED, 0x7CA63u);
  EXPECT_EQ(IDB_ERR_BAD_SELECTOR, 0x7CA64u);
  EXPECT_EQ(PDB_ERR_IPM_FILE, 0x8FC01u);
  ASSERT_NE(korval::FindResultCode(IDB_ERR_CORE_RANGE), nullptr);
  EXPECT_STREQ(korval::FindResultCode(IDB_ERR_CORE_RANGE)->name, "IDB_ERR_CORE_RANGE");
  EXPECT_EQ(korval::FindResultCode(0), nullptr);
  EXPECT_EQ(korval::FindResultCode(0x7CA02), nullptr);
}

}  // namespace
