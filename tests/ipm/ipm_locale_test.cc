// SPDX-License-Identifier: MIT
// IPM numbers mean the same whatever locale the host process chose.
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipm/ipm_value.h"
#include "ipm_test_util.h"
#include "support/temp_dir.h"

namespace korval::ipm {
namespace {

using korval::ipm::testing::CurrentList;

constexpr unsigned short kId = 7;

// Builds a German locale (decimal comma) with localedef into a private
// folder and makes it the process locale, as a host toolkit would.
TEST(IpmNumberLocaleTest, FloatsIgnoreTheHostLocale) {
  korval::testing::TempDir dir;
  std::string command = "/usr/bin/localedef -i de_DE -f UTF-8 '" + dir.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (korval::testing::RunCommand(command) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  const char* chosen = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (chosen == nullptr) {
    ::unsetenv("LOCPATH");
    GTEST_SKIP() << "the de_DE locale did not load";
  }
  ASSERT_EQ(std::wcstod(L"1,5", nullptr), 1.5);  // the locale is really in force
  float read = ReadIpmFloat(L"1.5");
  std::vector<float> list;
  {
    ParamDB db;
    ASSERT_EQ(db.Initialize(), 0u);
    std::wstring text = L"T_FLOAT_A_:2.25,3.5";
    ASSERT_EQ(StoreIpmValue(db, kId, text.data()), 0u);
    list = CurrentList<float>(db, kId);
  }
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  EXPECT_EQ(read, 1.5f);
  EXPECT_EQ(list, (std::vector<float>{2.25f, 3.5f}));
}

}  // namespace
}  // namespace korval::ipm
