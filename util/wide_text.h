// SPDX-License-Identifier: MIT
// UTF-8 and wide strings for calls into the library.
#ifndef KORVAL_UTIL_WIDE_TEXT_H_
#define KORVAL_UTIL_WIDE_TEXT_H_

#include <string>

namespace korval::util {

// UTF-8 to wide (one wchar_t per code point), strictly: each malformed
// byte (overlong forms included) becomes U+FFFD, never another character.
// Paths are checked with IsUtf8 first, so they never lose a byte.
std::wstring Widen(const std::string& text);
// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool IsUtf8(const std::string& text);
// `text` for a message: bytes that are no UTF-8, and control characters,
// as \xNN.
std::string Printable(const std::string& text);
// Wide to UTF-8; values that are no code point become U+FFFD.
std::string Narrow(const std::wstring& text);

}  // namespace korval::util

#endif  // KORVAL_UTIL_WIDE_TEXT_H_
