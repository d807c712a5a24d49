// SPDX-License-Identifier: MIT
#include "platform/ini_reader.h"

#include <new>

#include "platform/wide_path.h"

namespace korval::platform {

namespace {

// Turns the bytes of an INI file into sections of key and value strings, then answers lookups from
// them. Parse first decodes the whole input to wide characters, choosing the encoding by its
// byte-order mark, then walks it line by line through views into that temporary string and copies
// names and values into sections_. Find goes through FindSection, and both scan in file order with
// IniNamesEqual, so the first match wins. Running out of memory while decoding or parsing gives
// false and an empty result.
constexpr char32_t kReplacement = 0xFFFD;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f'; }

std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

void DecodeUtf8(const unsigned char* bytes, std::size_t size, std::wstring* text) {
  std::size_t at = 0;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
  text->reserve(size - at);
  while (at < size) {
    // NextUtf8 alone moves `at`, so the loop relies on it to advance past malformed sequences too.
    char32_t code_point = 0;
    text->push_back(static_cast<wchar_t>(NextUtf8(bytes, size, &at, &code_point) ? code_point : kReplacement));
  }
}

// UTF-16 after its byte-order mark; an odd last byte is dropped and an
// unpaired surrogate reads as U+FFFD.
void DecodeUtf16(const unsigned char* bytes, std::size_t size, bool big_endian, std::wstring* text) {
  auto unit = [&](std::size_t i) -> char32_t {
    return big_endian ? (char32_t{bytes[i]} << 8) | bytes[i + 1] : (char32_t{bytes[i + 1]} << 8) | bytes[i];
  };
  text->reserve(size / 2);
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    char32_t c = unit(i);
    // The low half takes bytes i + 2 and i + 3, so both must exist; a high half at the very end
    // falls through to U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < size) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which fits only where wchar_t
        // has more than 16 bits.
        text->push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
        i += 2;
        continue;
      }
    }
    text->push_back(static_cast<wchar_t>((c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c));
  }
}

// The value as the profile reader returns it: one matching pair of outer
// quotes removed, then cut to the buffer's length.
std::wstring_view ProfileValue(std::wstring_view value) {
  // Two characters are needed, or a lone quote would match itself as both ends. Parse trims before
  // this call, so blanks inside the quotes stay.
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value.substr(0, kIniValueMaxChars);
}

}  // namespace

bool IniNamesEqual(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool DecodeTextBytes(const unsigned char* bytes, std::size_t size, std::wstring* text) {
  text->clear();
  try {
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
      DecodeUtf16(bytes, size, false, text);
    } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
      DecodeUtf16(bytes, size, true, text);
    } else {
      DecodeUtf8(bytes, size, text);
    }
    return true;
  } catch (const std::bad_alloc&) {
    text->clear();
    text->shrink_to_fit();
    return false;
  }
}

bool IniText::Parse(const unsigned char* bytes, std::size_t size) {
  sections_.clear();
  std::wstring text;
  if (!DecodeTextBytes(bytes, size, &text)) return false;
  try {
    std::wstring_view rest(text);
    std::size_t line_number = 0;
    while (!rest.empty()) {
      ++line_number;
      std::size_t end = rest.find_first_of(L"\r\n");
      std::wstring_view line = Trim(rest.substr(0, end));
      if (end == std::wstring_view::npos) {
        rest = std::wstring_view();
      } else {
        // CR LF counts as one break; taken as two, it would add an empty line and shift the line
        // numbers.
        bool crlf = rest[end] == L'\r' && end + 1 < rest.size() && rest[end + 1] == L'\n';
        rest.remove_prefix(end + (crlf ? 2 : 1));
      }
      if (line.empty() || line.front() == L';' || line.front() == L'#') continue;
      if (line.front() == L'[') {
        // The '[' is at index 0, so `close` is at least 1 and "[]" gives an empty name. Without a
        // ']' the line falls through, and inside a section "[a=b" becomes an entry with the key
        // "[a".
        std::size_t close = line.rfind(L']');
        if (close != std::wstring_view::npos) {
          sections_.push_back(Section{std::wstring(Trim(line.substr(1, close - 1))), {}, line_number});
          continue;
        }
      }
      std::size_t equals = line.find(L'=');
      if (equals == std::wstring_view::npos || sections_.empty()) continue;
      sections_.back().entries.push_back(Entry{std::wstring(Trim(line.substr(0, equals))),
                                               std::wstring(ProfileValue(Trim(line.substr(equals + 1)))),
                                               line_number});
    }
    return true;
  } catch (const std::bad_alloc&) {
    sections_.clear();
    sections_.shrink_to_fit();
    return false;
  }
}

const IniText::Section* IniText::FindSection(std::wstring_view section) const {
  for (const Section& candidate : sections_) {
    if (IniNamesEqual(candidate.name, section)) return &candidate;
  }
  return nullptr;
}

const std::wstring* IniText::Find(std::wstring_view section, std::wstring_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return nullptr;
  for (const Entry& entry : found->entries) {
    // A key with nothing after its '=' yields a pointer to an empty string, not nullptr. The
    // pointer leads into sections_, so the next Parse invalidates it.
    if (IniNamesEqual(entry.key, key)) return &entry.value;
  }
  return nullptr;
}

}  // namespace korval::platform
