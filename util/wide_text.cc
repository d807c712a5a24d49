// SPDX-License-Identifier: MIT
#include "util/wide_text.h"

#include <cstdio>

#include "platform/wide_path.h"

namespace korval::util {

// Converts between UTF-8 and wide strings through the platform helpers; malformed input is
// replaced or escaped by the converters, while IsUtf8 reports it.
std::wstring Widen(const std::string& text) {
  std::wstring out;
  platform::Utf8ToWide(text, &out, 0xFFFD);
  return out;
}

bool IsUtf8(const std::string& text) {
  std::wstring ignored;
  return platform::Utf8ToWide(text, &ignored);
}

std::string Printable(const std::string& text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = at;
    char32_t code_point = 0;
    if (platform::NextUtf8(bytes, text.size(), &at, &code_point) && code_point >= 0x20 && code_point != 0x7F) {
      out.append(text, start, at - start);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(bytes[start]));
      out += escape;
      // Only the first byte was escaped, so decoding resumes right after it, wherever NextUtf8
      // left `at`: 0xC3 followed by 'A' gives \xC3A.
      at = start + 1;
    }
  }
  return out;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t w : text) {
    // Where wchar_t is signed, a negative value is caught before the cast makes it a large
    // char32_t.
    if (w < 0 || !platform::AppendUtf8(static_cast<char32_t>(w), &out)) out += "\xEF\xBF\xBD";
  }
  return out;
}

}  // namespace korval::util
