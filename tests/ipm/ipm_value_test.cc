// SPDX-License-Identifier: MIT
#include "ipm/ipm_value.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipm/ipm_prefix.h"
#include "ipm_test_util.h"
#include "platform/env.h"
#include "support/fake_env.h"

namespace korval::ipm {
namespace {

using korval::ipm::testing::CurrentList;

// Single IPM texts go through StoreIpmValue into one slot of a fresh ParamDB, and the result code,
// slot type and stored value are compared with a table. The prefix before the colon chooses the
// type, and the rest is parsed leniently: bad numbers become 0 and do not fail. Separate tests
// cover refused calls, the length limit of strings and buffers that cannot be allocated. The last
// test checks the prefix classification by itself.
constexpr unsigned short kId = 7;

// Cases are filled in by position, so one that expects floats must first give {} for uints, and a
// narrow string needs three empty fields before it. Only the field that matches type is compared.
struct ValueCase {
  const char* name;
  const wchar_t* text;
  KULONG result;
  int type;  // the slot's type afterwards (0: still empty)
  std::vector<unsigned int> uints = {};
  std::vector<float> floats = {};
  std::wstring wide = {};
  std::string narrow = {};
};

// Test names show the case, not its bytes.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

// A number ends at the first character that does not fit, so 0x1F reads as 0. Minus one wraps to
// 4294967295, and values out of range saturate there too. In lists an empty element counts as 0,
// but nothing follows a final comma: "1,,3" gives 1, 0, 3 and "1,," gives 1, 0. Wide strings lose
// an opening quote and end at the last quote, so "a"b"c becomes a"b. Expected strings include
// their zero and need an explicit length; é and € take 2 + 3 bytes in UTF-8, plus the zero makes
// 6.
const ValueCase kValueCases[] = {
    {"Uint", L"T_UINT_:12", 0, PDB_UINT, {12}},
    {"UintLeadingBlanksAndTrailingText", L"T_UINT_: \t 42abc", 0, PDB_UINT, {42}},
    {"UintNoDigitsIsZero", L"T_UINT_:abc", 0, PDB_UINT, {0}},
    {"UintEmptyIsZero", L"T_UINT_:", 0, PDB_UINT, {0}},
    {"UintNegativeWraps", L"T_UINT_:-1", 0, PDB_UINT, {4294967295u}},
    {"UintLargest", L"T_UINT_:4294967295", 0, PDB_UINT, {4294967295u}},
    {"UintOverflowSaturates", L"T_UINT_:4294967296", 0, PDB_UINT, {4294967295u}},
    {"UintHugeNegativeSaturates", L"T_UINT_:-99999999999999999999", 0, PDB_UINT, {4294967295u}},
    {"UintHexIsDecimalZero", L"T_UINT_:0x1F", 0, PDB_UINT, {0}},
    {"UintWithUnitBeforeColon", L"T_UINT_DPI:600", 0, PDB_UINT, {600}},
    {"Float", L"T_FLOAT_:2.5", 0, PDB_FLOAT, {}, {2.5f}},
    {"FloatOtherLettersBeforeColon", L"T_FLOAT_VERSION:1.25", 0, PDB_FLOAT, {}, {1.25f}},
    {"FloatExponent", L"T_FLOAT_: -3e2x", 0, PDB_FLOAT, {}, {-300.0f}},
    {"FloatNoDigitsIsZero", L"T_FLOAT_:x", 0, PDB_FLOAT, {}, {0.0f}},
    {"FloatBeyondFloatRangeIsInfinite", L"T_FLOAT_:1e300", 0, PDB_FLOAT, {}, {std::numeric_limits<float>::infinity()}},
    {"UintList", L"T_UINT_A_:75,150,300,600", 0, PDB_UINT | PDB_ARRAY, {75, 150, 300, 600}},
    {"UintListTrailingComma", L"T_UINT_A_:75,150,", 0, PDB_UINT | PDB_ARRAY, {75, 150}},
    {"UintListEmptyIsOneZero", L"T_UINT_A_:", 0, PDB_UINT | PDB_ARRAY, {0}},
    {"UintListLoneComma", L"T_UINT_A_:,", 0, PDB_UINT | PDB_ARRAY, {0}},
    {"UintListEmptyElements", L"T_UINT_A_:1,,3", 0, PDB_UINT | PDB_ARRAY, {1, 0, 3}},
    {"UintListBlanks", L"T_UINT_A_: 1, 2 ,3", 0, PDB_UINT | PDB_ARRAY, {1, 2, 3}},
    {"UintListTwoTrailingCommas", L"T_UINT_A_:1,,", 0, PDB_UINT | PDB_ARRAY, {1, 0}},
    {"FloatList", L"T_FLOAT_A_:216,297.5", 0, PDB_FLOAT | PDB_ARRAY, {}, {216.0f, 297.5f}},
    {"FloatListLettersElementIsZero", L"T_FLOAT_A_:1.5,abc,-2", 0, PDB_FLOAT | PDB_ARRAY, {}, {1.5f, 0.0f, -2.0f}},
    {"FloatListTrailingComma", L"T_FLOAT_A_MM:0.5,", 0, PDB_FLOAT | PDB_ARRAY, {}, {0.5f}},
    {"WideQuoted", L"T_STR_:\"Scanner\"", 0, PDB_WCHAR | PDB_ARRAY, {}, {}, std::wstring(L"Scanner\0", 8)},
    {"WideUnquoted", L"T_STR_:plain text", 0, PDB_WCHAR | PDB_ARRAY, {}, {}, std::wstring(L"plain text\0", 11)},
    {"WideColonsAfterTheFirstKept", L"T_STR_:a:b", 0, PDB_WCHAR | PDB_ARRAY, {}, {}, std::wstring(L"a:b\0", 4)},
    {"WideCutAtLastQuote", L"T_STR_:\"a\"b\"c", 0, PDB_WCHAR | PDB_ARRAY, {}, {}, std::wstring(L"a\"b\0", 4)},
    {"WideLoneOpeningQuoteIsEmpty", L"T_STR_:\"abc", 0, PDB_WCHAR | PDB_ARRAY, {}, {}, std::wstring(L"\0", 1)},
    {"WideCutAtLineFeed", L"T_STR_:ab\ncd\"", 0, PDB_WCHAR | PDB_ARRAY, {}, {}, std::wstring(L"ab\0", 3)},
    {"WideEmpty", L"T_STR_:", 0, PDB_WCHAR | PDB_ARRAY, {}, {}, std::wstring(L"\0", 1)},
    {"WideNonAscii", L"T_STR_:\"\u00C9t\u00E9 \U0001F600\"", 0, PDB_WCHAR | PDB_ARRAY, {}, {},
     std::wstring(L"\u00C9t\u00E9 \U0001F600\0", 6)},
    {"NarrowThreeLetters", L"T_CSTR_:abc", 0, PDB_CHAR | PDB_ARRAY, {}, {}, {}, std::string("abc\0", 4)},
    {"NarrowQuoted", L"T_CSTR_:\"ab\"", 0, PDB_CHAR | PDB_ARRAY, {}, {}, {}, std::string("ab\0", 3)},
    {"NarrowIsUtf8", L"T_CSTR_:\u00E9\u20AC", 0, PDB_CHAR | PDB_ARRAY, {}, {}, {}, std::string("\xC3\xA9\xE2\x82\xAC\0", 6)},
    {"NarrowSurrogateBecomesReplacement", L"T_CSTR_:a\xD800", 0, PDB_CHAR | PDB_ARRAY, {}, {}, {},
     std::string("a\xEF\xBF\xBD\0", 5)},
    {"UnknownPrefix", L"T_INT_:5", PDB_ERR_NO_PARAMETER, PDB_NONE},
    {"PrefixIsCaseSensitive", L"t_uint_:5", PDB_ERR_NO_PARAMETER, PDB_NONE},
    {"NoPrefix", L"5", PDB_ERR_NO_PARAMETER, PDB_NONE},
    {"EmptyText", L"", PDB_ERR_NO_PARAMETER, PDB_NONE},
    {"PrefixWithoutColon", L"T_UINT_5", PDB_ERR_NO_PARAMETER, PDB_NONE},
    {"ColonBeforePrefixIsNoPrefix", L":T_UINT_:5", PDB_ERR_NO_PARAMETER, PDB_NONE},
};

class StoreIpmValueTest : public ::testing::TestWithParam<ValueCase> {
 protected:
  void SetUp() override { ASSERT_EQ(db_.Initialize(), 0u); }
  ParamDB db_;
};

TEST_P(StoreIpmValueTest, StoresTheValueInTheSlotItsPrefixNames) {
  const ValueCase& c = GetParam();
  // The copy gives the call a writable buffer of its own in place of the literal in the shared
  // table.
  std::wstring text = c.text;
  EXPECT_EQ(StoreIpmValue(db_, kId, text.data()), c.result);
  EXPECT_EQ(static_cast<int>(db_.GetType(kId)), c.type);
  // The type is held as an int because array types are two flags joined with |, which the case
  // labels below spell out the same way.
  switch (c.type) {
    case PDB_UINT: {
      // Starts at 1 because several cases expect 0; a read that left the variable untouched would
      // otherwise pass.
      unsigned int value = 1;
      ASSERT_EQ(db_.GetParam(kId, &value), 0u);
      // at(0) throws if a case names this type but lists no value, so an incomplete row fails and
      // does not read past the end.
      EXPECT_EQ(value, c.uints.at(0));
      break;
    }
    case PDB_FLOAT: {
      float value = 1;
      ASSERT_EQ(db_.GetParam(kId, &value), 0u);
      // Exact comparison is fine here: the expected values are exact in binary or infinite.
      EXPECT_EQ(value, c.floats.at(0));
      break;
    }
    case PDB_UINT | PDB_ARRAY:
      EXPECT_EQ(CurrentList<unsigned int>(db_, kId), c.uints);
      break;
    case PDB_FLOAT | PDB_ARRAY:
      EXPECT_EQ(CurrentList<float>(db_, kId), c.floats);
      break;
    case PDB_WCHAR | PDB_ARRAY: {
      std::vector<wchar_t> stored = CurrentList<wchar_t>(db_, kId);
      // The whole stored list is compared, including its terminating zero, so a missing or doubled
      // zero fails.
      EXPECT_EQ(std::wstring(stored.begin(), stored.end()), c.wide);
      break;
    }
    case PDB_CHAR | PDB_ARRAY: {
      std::vector<char> stored = CurrentList<char>(db_, kId);
      EXPECT_EQ(std::string(stored.begin(), stored.end()), c.narrow);
      break;
    }
    // Cases that expect an empty slot end here; the result code and type checked above say all
    // there is to check.
    default:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreIpmValueTest, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& case_info) { return case_info.param.name; });

TEST(StoreIpmValueErrorsTest, NullTextIsRefused) {
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  // A null text gets the same code as a text without a known prefix.
  EXPECT_EQ(StoreIpmValue(db, kId, nullptr), PDB_ERR_NO_PARAMETER);
  EXPECT_EQ(db.GetType(kId), PDB_NONE);
}

TEST(StoreIpmValueErrorsTest, SlotOfAnotherTypeRefusesAndKeepsItsValue) {
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  // The slot takes its type from this first value. The text below is valid by itself, so only the
  // clash of types can cause the refusal.
  ASSERT_EQ(db.SetParam(kId, 2.5f), 0u);
  std::wstring text = L"T_UINT_:12";
  EXPECT_EQ(StoreIpmValue(db, kId, text.data()), PDB_ERR_TYPE_MISMATCH);
  float value = 0;
  ASSERT_EQ(db.GetParam(kId, &value), 0u);
  EXPECT_EQ(value, 2.5f);
}

TEST(StoreIpmValueErrorsTest, IdOutsideTheTableIsRefused) {
  ParamDB db;
  // Four slots have the ids 0 to 3, so 4 is the first one outside.
  ASSERT_EQ(db.SetListSize(4), 0u);
  std::wstring text = L"T_UINT_:12";
  EXPECT_EQ(StoreIpmValue(db, 4, text.data()), PDB_ERR_NO_PARAMETER);
}

TEST(StoreIpmValueErrorsTest, WideStringNeverReachesBeyondTheValueBuffer) {
  // A text longer than the loader ever hands over: the string stops 256
  // characters after the text's start and still ends with its zero.
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  std::wstring text = L"T_STR_:" + std::wstring(400, L'w');
  // The cut is silent: the call still reports success.
  EXPECT_EQ(StoreIpmValue(db, kId, text.data()), 0u);
  std::vector<wchar_t> stored = CurrentList<wchar_t>(db, kId);
  // The limit counts from the start of the text, prefix included. "T_STR_:" takes 7 of the 256
  // characters, which leaves 249 letters, and the zero makes 250.
  ASSERT_EQ(stored.size(), 256u - 7u + 1u);
  EXPECT_EQ(stored.back(), L'\0');
  EXPECT_EQ(stored[stored.size() - 2], L'w');
}

struct AllocationCase {
  const char* name;
  const wchar_t* text;
  KULONG result;
};

// Test names show the case, not its bytes.
void PrintTo(const AllocationCase& c, std::ostream* out) { *out << c.name; }

// The two list types have allocation codes of their own. A narrow string reports
// PDB_ERR_NO_PARAMETER, the same code as an unknown prefix, so the code alone does not tell the
// two apart.
const AllocationCase kAllocationCases[] = {
    {"UintList", L"T_UINT_A_:1,2,3", PDB_ERR_IPM_UINT_LIST_ALLOC},
    {"FloatList", L"T_FLOAT_A_:1,2,3", PDB_ERR_IPM_FLOAT_LIST_ALLOC},
    {"NarrowString", L"T_CSTR_:abc", PDB_ERR_NO_PARAMETER},
};

class StoreIpmValueAllocationTest : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(StoreIpmValueAllocationTest, FailedBufferGivesItsCodeAndStoresNothing) {
  ParamDB db;
  // The database is initialized before the failing environment is installed, so its setup cannot
  // use up the planned failure.
  ASSERT_EQ(db.Initialize(), 0u);
  korval::testing::FailingAllocEnv env;
  platform::ScopedEnv scoped(&env);
  std::wstring text = GetParam().text;
  env.FailNth(1);  // the parser's own buffer comes first
  EXPECT_EQ(StoreIpmValue(db, kId, text.data()), GetParam().result);
  EXPECT_EQ(db.GetType(kId), PDB_NONE);
  // Shows that the planned failure really happened, and only once, so the code above comes from
  // it.
  EXPECT_EQ(env.failures(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreIpmValueAllocationTest, ::testing::ValuesIn(kAllocationCases),
                         [](const ::testing::TestParamInfo<AllocationCase>& case_info) { return case_info.param.name; });

// "T_FLOAT_" is also the start of "T_FLOAT_A_", so testing the short form first would turn every
// list into a single value. The array form needs the underscore after the A: "T_UINT_AREA:" is
// still a plain unsigned int. "T_STR" lacks its last underscore and matches nothing.
TEST(IpmPrefixTest, LongerPrefixesAreTestedFirst) {
  EXPECT_EQ(ClassifyIpmPrefix(L"T_FLOAT_A_:1"), PDB_FLOAT | PDB_ARRAY);
  EXPECT_EQ(ClassifyIpmPrefix(L"T_FLOAT_AB:1"), PDB_FLOAT);
  EXPECT_EQ(ClassifyIpmPrefix(L"T_UINT_A_:1"), PDB_UINT | PDB_ARRAY);
  EXPECT_EQ(ClassifyIpmPrefix(L"T_UINT_AREA:1"), PDB_UINT);
  EXPECT_EQ(ClassifyIpmPrefix(L"T_CSTR_:x"), PDB_CHAR | PDB_ARRAY);
  EXPECT_EQ(ClassifyIpmPrefix(L"T_STR"), PDB_NONE);
  EXPECT_EQ(ClassifyIpmPrefix(nullptr), PDB_NONE);
}

}  // namespace
}  // namespace korval::ipm
