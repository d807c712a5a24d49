// SPDX-License-Identifier: MIT
// An INI text reader with the results of the Windows private-profile reader
// for plain "key=value" files, used to read device specifications.
//
// The rules:
// - Text is UTF-16 (little or big endian) when it starts with a byte-order
//   mark, otherwise UTF-8 with or without a byte-order mark. Malformed
//   sequences read as U+FFFD. Lines end at LF, CR LF or a lone CR.
// - White space (space, tab, vertical tab, form feed) around section
//   names, keys and values is ignored.
// - A line whose first non-blank character is ';' or '#' is a comment.
// - "[name]" starts a section (the name runs to the last ']' of the line).
//   A '[' line without ']' is no section header.
// - "key=value" splits at the first '='; other lines are ignored, and so
//   is every line before the first section.
// - Section and key names are compared without regard to ASCII case.
//   Lookups use the first section of a name and, within it, the first key
//   of a name; repeated sections and keys stay visible in sections() but
//   are never looked up.
// - A value enclosed in a matching pair of single or double quotes loses
//   them; a value is then cut to kIniValueMaxChars characters.
//
// Thread rule: a parsed IniText is immutable; any number of threads may
// read it at once. Parse must not run while others read.
#ifndef KORVAL_PLATFORM_INI_READER_H_
#define KORVAL_PLATFORM_INI_READER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korval::platform {

// The longest value a lookup returns, in characters (the platform reader
// filled a buffer of 256 characters including the terminating zero).
inline constexpr std::size_t kIniValueMaxChars = 255;

// Decodes the bytes of a text file by the rules above into `*text`.
// Returns false, leaving `*text` empty, when memory runs out.
bool DecodeTextBytes(const unsigned char* bytes, std::size_t size, std::wstring* text);

class IniText {
 public:
  struct Entry {
    std::wstring key;
    std::wstring value;  // trimmed, unquoted, at most kIniValueMaxChars
    std::size_t line;    // counted from 1
  };
  struct Section {
    std::wstring name;
    std::vector<Entry> entries;
    std::size_t line;
  };

  // Parses `size` bytes of INI text, replacing what was parsed before.
  // Returns false, leaving the text empty, when memory runs out.
  bool Parse(const unsigned char* bytes, std::size_t size);

  // The value of `key` in the first section named `section`, or nullptr
  // when there is no such section or no such key in it.
  const std::wstring* Find(std::wstring_view section, std::wstring_view key) const;
  // The first section named `section`, or nullptr.
  const Section* FindSection(std::wstring_view section) const;

  // Every section in file order, repeated ones included.
  const std::vector<Section>& sections() const { return sections_; }

 private:
  std::vector<Section> sections_;
};

// True when `a` and `b` are equal without regard to ASCII case.
bool IniNamesEqual(std::wstring_view a, std::wstring_view b);

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_INI_READER_H_
