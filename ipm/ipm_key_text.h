// SPDX-License-Identifier: MIT
// The text of one device specification key as the value parser receives
// it: what the INI reader gives, in a buffer of 256 wide characters.
//
// Thread rule: pure function over a parsed text.
#ifndef KORVAL_IPM_IPM_KEY_TEXT_H_
#define KORVAL_IPM_IPM_KEY_TEXT_H_

#include <cstddef>
#include <cwchar>
#include <string>

#include "ipm/ipm_key_table.h"
#include "platform/ini_reader.h"

namespace korval::ipm {

// At most 255 characters and a terminating zero.
inline constexpr std::size_t kIpmValueChars = platform::kIniValueMaxChars + 1;

// Copies the value of `key` into `buffer`; empty when the section or key
// is missing.
inline void CopyIpmKeyText(const platform::IniText& text, const IpmKey& key, wchar_t (&buffer)[kIpmValueChars]) {
  const std::wstring* value = text.Find(key.section, key.key);
  std::size_t length = 0;
  if (value != nullptr) {
    length = value->size() < kIpmValueChars - 1 ? value->size() : kIpmValueChars - 1;
    std::wmemcpy(buffer, value->data(), length);
  }
  buffer[length] = L'\0';
}

}  // namespace korval::ipm

#endif  // KORVAL_IPM_IPM_KEY_TEXT_H_
