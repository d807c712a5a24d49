// SPDX-License-Identifier: MIT
#include "platform/wide_path.h"

#include <new>

namespace korval::platform {

// Converts between UTF-8 and wide strings with one code point per wchar_t, and cuts the folder
// from a path. WidePathToUtf8 passes each character to AppendUtf8; Utf8ToWide loops over NextUtf8,
// which advances even on malformed input, so the loop ends. The two string converters report a
// failed allocation as false.
bool AppendUtf8(char32_t c, std::string* out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return true;
}

bool NextUtf8(const unsigned char* bytes, std::size_t size, std::size_t* at, char32_t* code_point) {
  std::size_t i = *at;
  unsigned char lead = bytes[i];
  *at = i + 1;  // a malformed sequence gives up one byte
  if (lead < 0x80) {
    *code_point = lead;
    return true;
  }
  int extra;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;  // a continuation byte, C0/C1 (overlong), or F5 and above
  }
  // The difference counts the lead byte too, so a sequence cut off by the end of the input is
  // refused before any read beyond it.
  if (size - i <= static_cast<std::size_t>(extra)) return false;
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = bytes[i + k];
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, below the minimum
  // 0x800, and ED A0 80 to the surrogate 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *at = i + 1 + extra;
  *code_point = value;
  return true;
}

bool Utf8ToWide(std::string_view text, std::wstring* wide, char32_t replacement) {
  wide->clear();
  try {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
      char32_t code_point = 0;
      if (!NextUtf8(bytes, text.size(), &at, &code_point)) {
        if (replacement == 0) {
          wide->clear();
          return false;
        }
        // Only one byte was passed over, so a trailing E2 82 yields two replacements.
        code_point = replacement;
      }
      wide->push_back(static_cast<wchar_t>(code_point));
    }
    return true;
  } catch (const std::bad_alloc&) {
    wide->clear();
    return false;
  }
}

bool WidePathToUtf8(const wchar_t* name, std::string* path) {
  path->clear();
  if (name == nullptr || *name == L'\0') return false;
  try {
    // Built aside so that a refusal partway leaves the caller's path empty.
    std::string converted;
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
      // wchar_t is signed on this platform; a negative value is no code point.
      if (*p < 0 || !AppendUtf8(static_cast<char32_t>(*p), &converted) || converted.size() > kMaxPathBytes) {
        return false;
      }
    }
    *path = std::move(converted);
    return true;
  } catch (const std::bad_alloc&) {
    // No memory for the path: the name cannot be used, like any bad name.
    return false;
  }
}

std::string FolderOf(const std::string& path) {
  // The separator itself is dropped, so "/b" gives an empty string, just as "b" does.
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace korval::platform
