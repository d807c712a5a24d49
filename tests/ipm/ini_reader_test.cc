// SPDX-License-Identifier: MIT
#include "platform/ini_reader.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace korval::platform {
namespace {

// Tests how IniText turns raw bytes into sections and values. A table of small files drives most
// of it: each row is parsed and looked up once, covering name matching, comments, quotes, line
// ends and text encodings. The separate tests below cover what one lookup cannot show, namely the
// length limit, the line numbers of repeated sections, input without text, and parsing twice into
// one object. Parse is expected to succeed on every input here, even malformed text, so the
// differences show in what is found.
struct LookupCase {
  const char* name;
  // Held as a string with its own length because UTF-16 text contains zero bytes.
  std::string bytes;
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* expected;  // nullptr: not found
};

// Test names show the case, not its bytes.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

// Encodes text with a byte order mark in front. Characters beyond U+FFFF already arrive as two
// units, and each unit is split separately.
std::string Utf16(const std::u16string& text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    // U+20AC splits into 20 and AC, written as 20 AC in big-endian order and AC 20 in
    // little-endian.
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// In the unpaired surrogate row the length 2 is needed because the literal starts with a zero
// byte. The bytes 00 D8 form the lone unit D800, and the b with its zero byte forms the next unit,
// which must survive. In the malformed UTF-8 row the literal is split before b, since b is a hex
// digit and would otherwise join the \xFF escape. In the overlong row each of the two bytes gives
// its own replacement character.
const LookupCase kLookupCases[] = {
    {"Plain", "[S]\nk=v\n", L"S", L"k", L"v"},
    {"NamesIgnoreCase", "[DeviceSpec]\nProductId=T_UINT_:1\n", L"DEVICESPEC", L"productid", L"T_UINT_:1"},
    {"BlanksAroundNamesAndValue", "  [ S ]  \n\t key \t=  a b \t\n", L"S", L"key", L"a b"},
    {"EqualsInValueKept", "[S]\nk = a=b\n", L"S", L"k", L"a=b"},
    {"InlineSemicolonIsPartOfValue", "[S]\nk=v ; not a comment\n", L"S", L"k", L"v ; not a comment"},
    {"CommentLinesIgnored", "[S]\n;k=commented\n  # k=also\nk=real\n", L"S", L"k", L"real"},
    {"FirstKeyWins", "[S]\nk=first\nK=second\n", L"S", L"k", L"first"},
    {"FirstSectionWinsEvenWhenKeyOnlyInLater", "[S]\na=1\n[s]\nk=later\n", L"S", L"k", nullptr},
    {"FirstSectionWins", "[S]\nk=first\n[S]\nk=second\n", L"S", L"k", L"first"},
    {"MissingKey", "[S]\nk=v\n", L"S", L"other", nullptr},
    {"MissingSection", "[S]\nk=v\n", L"T", L"k", nullptr},
    {"KeyBeforeAnySectionIgnored", "k=v\n[S]\n", L"S", L"k", nullptr},
    {"LineWithoutEqualsIgnored", "[S]\nk\nk=v\n", L"S", L"k", L"v"},
    {"EmptyValueIsFound", "[S]\nk=\n", L"S", L"k", L""},
    {"CrLfLineEnds", "[S]\r\nk=v\r\nm=w\r\n", L"S", L"m", L"w"},
    {"LoneCrLineEnds", "[S]\rk=v\rm=w", L"S", L"m", L"w"},
    {"NoFinalLineEnd", "[S]\nk=v", L"S", L"k", L"v"},
    {"BracketWithoutCloseIsNoSection", "[S]\n[T\nk=v\n", L"S", L"k", L"v"},
    {"SectionNameToLastBracket", "[a]b] tail\nk=v\n", L"a]b", L"k", L"v"},
    {"DoubleQuotesAroundValueRemoved", "[S]\nk=\"T_STR_:x\"\n", L"S", L"k", L"T_STR_:x"},
    {"SingleQuotesAroundValueRemoved", "[S]\nk='a b'\n", L"S", L"k", L"a b"},
    {"UnmatchedQuotesKept", "[S]\nk=\"a'\n", L"S", L"k", L"\"a'"},
    {"InnerQuotesKept", "[S]\nk=T_STR_:\"word\"\n", L"S", L"k", L"T_STR_:\"word\""},
    {"Utf8WithBom", "\xEF\xBB\xBF[S]\nk=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n", L"S", L"k", L"\u00E9\u20AC\U0001F600"},
    {"Utf8WithoutBom", "[S]\nk=\xC3\xA9\n", L"S", L"k", L"\u00E9"},
    {"MalformedUtf8ReadsReplacement", "[S]\nk=a\xFF" "b\xC3\n", L"S", L"k", L"a\uFFFDb\uFFFD"},
    {"OverlongUtf8ReadsReplacement", "[S]\nk=\xC0\xAF\n", L"S", L"k", L"\uFFFD\uFFFD"},
    {"Utf16LittleEndian", Utf16(u"[S]\r\nk=\u00E9\U0001F600\r\n", false), L"S", L"k", L"\u00E9\U0001F600"},
    {"Utf16BigEndian", Utf16(u"[S]\nk=v\u20AC\n", true), L"S", L"k", L"v\u20AC"},
    {"Utf16UnpairedSurrogate", Utf16(u"[S]\nk=a", false) + std::string("\x00\xD8", 2) + "b" + std::string(1, '\0'),
     L"S", L"k", L"a\uFFFDb"},
};

class IniLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookupTest, FindsWhatTheProfileReaderFinds) {
  const LookupCase& c = GetParam();
  IniText text;
  ASSERT_TRUE(text.Parse(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()));
  const std::wstring* value = text.Find(c.section, c.key);
  // A null pointer means not found, while an empty value such as "k=" gives a pointer to an empty
  // string; the two must stay distinct.
  if (c.expected == nullptr) {
    EXPECT_EQ(value, nullptr);
  } else {
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniLookupTest, ::testing::ValuesIn(kLookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& case_info) { return case_info.param.name; });

TEST(IniTextTest, ValuesAreCutTo255Characters) {
  std::string long_value(300, 'x');
  // k has 300 characters inside quotes and m exactly 255, so the limit is tested from above and at
  // its edge. If the cut came before the quotes were removed, k would keep its opening quote and
  // only 254 x's.
  std::string bytes = "[S]\nk=\"" + long_value + "\"\nm=" + std::string(255, 'y') + "\n";
  IniText text;
  ASSERT_TRUE(text.Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  // Quotes come off first, then the cut: 255 of the x's, no quote.
  ASSERT_NE(text.Find(L"S", L"k"), nullptr);
  EXPECT_EQ(*text.Find(L"S", L"k"), std::wstring(255, L'x'));
  EXPECT_EQ(*text.Find(L"S", L"m"), std::wstring(255, L'y'));
}

TEST(IniTextTest, KeepsRepeatedSectionsAndKeysWithTheirLines) {
  std::string bytes = "; header\n[A]\nk=1\nk=2\n\n[a]\nk=3\n";
  IniText text;
  ASSERT_TRUE(text.Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_EQ(text.sections().size(), 2u);
  EXPECT_EQ(text.sections()[0].line, 2u);
  ASSERT_EQ(text.sections()[0].entries.size(), 2u);
  EXPECT_EQ(text.sections()[0].entries[1].line, 4u);
  EXPECT_EQ(text.sections()[1].line, 6u);
  // Compares addresses: the lowercase name must find the first section [A], not the later [a] that
  // matches it exactly.
  EXPECT_EQ(text.FindSection(L"a"), &text.sections()[0]);
}

TEST(IniTextTest, EmptyAndBomOnlyInputsHaveNoSections) {
  // The last input is a single FE, only half of a byte order mark; it must also parse without
  // giving a section.
  for (std::string bytes : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE"), std::string("\xFE")}) {
    IniText text;
    ASSERT_TRUE(text.Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(text.sections().empty());
  }
}

TEST(IniTextTest, ParsingAgainReplacesTheOldText) {
  IniText text;
  std::string first = "[S]\nk=1\n";
  std::string second = "[T]\nk=2\n";
  ASSERT_TRUE(text.Parse(reinterpret_cast<const unsigned char*>(first.data()), first.size()));
  ASSERT_TRUE(text.Parse(reinterpret_cast<const unsigned char*>(second.data()), second.size()));
  // The second Parse must drop the sections of the first, not add to them.
  EXPECT_EQ(text.Find(L"S", L"k"), nullptr);
  ASSERT_NE(text.Find(L"T", L"k"), nullptr);
}

}  // namespace
}  // namespace korval::platform
