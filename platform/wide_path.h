// SPDX-License-Identifier: MIT
// Conversion of the wide (UTF-32 on this platform) file names of the
// exported interface into UTF-8 paths.
#ifndef KORVAL_PLATFORM_WIDE_PATH_H_
#define KORVAL_PLATFORM_WIDE_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korval::platform {

// The longest path, in bytes without the terminator, that is accepted.
constexpr std::size_t kMaxPathBytes = 4095;

// Converts a null-terminated wide name to UTF-8. Returns false, leaving
// `*path` empty, for a null or empty name, a code point that is not a
// Unicode scalar value (surrogates, above 0x10FFFF), or a UTF-8 form longer
// than kMaxPathBytes; a name is refused, never cut short.
bool WidePathToUtf8(const wchar_t* name, std::string* path);

// Reads one code point of UTF-8 at bytes[*at] (with *at < size) into
// `*code_point` and moves *at past it. Returns false, moving *at by one
// byte, for a malformed sequence: a stray or missing continuation byte, an
// overlong form (such as C0 AF for '/'), a surrogate, or a value above
// 0x10FFFF.
bool NextUtf8(const unsigned char* bytes, std::size_t size, std::size_t* at, char32_t* code_point);

// Decodes UTF-8 into one wchar_t per code point. With `replacement` 0 the
// decoding is strict: malformed input returns false and leaves `*wide`
// empty. Otherwise each malformed byte becomes `replacement` and the
// result is true.
bool Utf8ToWide(std::string_view text, std::wstring* wide, char32_t replacement = 0);

// Appends the UTF-8 form of one Unicode scalar value. Returns false for a
// surrogate or a value above 0x10FFFF.
bool AppendUtf8(char32_t code_point, std::string* out);

// The folder part of `path`: everything before its last '/' or '\'
// (empty when there is none).
std::string FolderOf(const std::string& path);

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_WIDE_PATH_H_
