// SPDX-License-Identifier: MIT
#include "platform/wide_path.h"

#include <gtest/gtest.h>

#include <string>

namespace korval::platform {
namespace {

// The cases cover each UTF-8 length from one to four bytes, up to U+10FFFF, the largest code
// point. The last two put a whole code point into one wchar_t, which needs the 32-bit wchar_t of
// Linux.
TEST(WidePathTest, ConvertsScalarValuesToUtf8) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"/tmp/a.tif", "/tmp/a.tif"},
      {L"/tmp/\u00e9t\u00e9", "/tmp/\xc3\xa9t\xc3\xa9"},
      {L"\u20ac", "\xe2\x82\xac"},
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xf0\x9f\x98\x80"},
      {std::wstring(1, static_cast<wchar_t>(0x10FFFF)), "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(WidePathToUtf8(c.wide.c_str(), &out));
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(WidePathTest, RefusesWhatIsNotAUnicodeNameAndNeverCutsShort) {
  // The bad values are appended as numbers because a literal may not name a surrogate or a value
  // above U+10FFFF. Each follows a valid 'a', so the converter meets them after it has already
  // accepted a character.
  std::wstring surrogate = L"a";
  surrogate.push_back(static_cast<wchar_t>(0xD800));
  std::wstring too_large = L"a";
  too_large.push_back(static_cast<wchar_t>(0x110000));
  std::wstring negative = L"a";
  negative.push_back(static_cast<wchar_t>(-1));
  std::wstring fits(kMaxPathBytes, L'x');
  std::wstring too_long(kMaxPathBytes + 1, L'x');
  // The limit counts bytes, not characters: with a limit of 100 this would be 51 characters but
  // 102 bytes. The division rounds down, and the added one keeps the result over the limit for odd
  // values as well.
  std::wstring multibyte_too_long(kMaxPathBytes / 2 + 1, L'\u00e9');  // 2 bytes each

  // Starts non-empty so that the null call below shows whether a refusal clears the output.
  std::string out = "stale";
  EXPECT_FALSE(WidePathToUtf8(nullptr, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(WidePathToUtf8(L"", &out));
  EXPECT_FALSE(WidePathToUtf8(surrogate.c_str(), &out));
  EXPECT_FALSE(WidePathToUtf8(too_large.c_str(), &out));
  EXPECT_FALSE(WidePathToUtf8(negative.c_str(), &out));
  EXPECT_FALSE(WidePathToUtf8(too_long.c_str(), &out));
  EXPECT_FALSE(WidePathToUtf8(multibyte_too_long.c_str(), &out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(WidePathToUtf8(fits.c_str(), &out));
  EXPECT_EQ(out.size(), kMaxPathBytes);
}

// The one UTF-8 decoder of the project (the INI reader, the tool and the
// test helper use it): strict, it refuses what is malformed; with a
// replacement, each malformed byte becomes that character and nothing
// becomes another character.
TEST(WidePathTest, DecodesUtf8StrictlyOrWithAReplacementPerMalformedByte) {
  // An empty strict column does two jobs: it says that the strict call returns false, and that the
  // output is then empty. An input that validly decodes to nothing therefore cannot be a row here,
  // and is checked after the loop.
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring strict;    // empty: refused when strict
    std::wstring replaced;  // with U+FFFD as the replacement
  } cases[] = {
      {"Ascii", "/tmp/a", L"/tmp/a", L"/tmp/a"},
      {"TwoThreeFourBytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", L"\u00e9\u20ac\U0001F600",
       L"\u00e9\u20ac\U0001F600"},
      {"Largest", "\xf4\x8f\xbf\xbf", std::wstring(1, static_cast<wchar_t>(0x10FFFF)),
       std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
      {"OverlongSlash", "a\xc0\xaf" "b", L"", L"a\uFFFD\uFFFDb"},
      {"OverlongThreeByteSlash", "\xe0\x80\xaf", L"", L"\uFFFD\uFFFD\uFFFD"},
      {"OverlongFourByte", "\xf0\x82\x82\xac", L"", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"Surrogate", "\xed\xa0\x80", L"", L"\uFFFD\uFFFD\uFFFD"},
      {"AboveUnicode", "\xf4\x90\x80\x80", L"", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"StrayContinuation", "\x80z", L"", L"\uFFFDz"},
      {"CutShort", "z\xe2\x82", L"", L"z\uFFFD\uFFFD"},
      {"LeadWithoutContinuation", "\xc3z", L"", L"\uFFFDz"},
      {"FiveByteLead", "\xf8\x88\x80\x80\x80", L"", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    std::wstring out = L"stale";
    EXPECT_EQ(Utf8ToWide(c.utf8, &out), !c.strict.empty()) << c.name;
    EXPECT_EQ(out, c.strict) << c.name;
    // The output still holds the strict result, so this call must overwrite it and not append. For
    // "CutShort" the strict call gives false and nothing, while this one gives 'z' and two U+FFFD,
    // one for each byte of the unfinished sequence.
    EXPECT_TRUE(Utf8ToWide(c.utf8, &out, 0xFFFD)) << c.name;
    EXPECT_EQ(out, c.replaced) << c.name;
  }
  std::wstring out = L"stale";
  EXPECT_TRUE(Utf8ToWide("", &out));
  EXPECT_TRUE(out.empty());
}

TEST(WidePathTest, FolderEndsAtTheLastSeparatorOfEitherKind) {
  EXPECT_EQ(FolderOf("/a/b/c.ipm"), "/a/b");
  EXPECT_EQ(FolderOf("C:\\dev\\x.ipm"), "C:\\dev");
  // With both kinds present the later one wins, here the '/' before "c", and the backslash stays
  // as part of the folder. A name without a separator gives an empty folder, not ".".
  EXPECT_EQ(FolderOf("/a\\b/c"), "/a\\b");
  EXPECT_EQ(FolderOf("plain"), "");
}

}  // namespace
}  // namespace korval::platform
