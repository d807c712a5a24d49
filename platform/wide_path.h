// Conversion of the wide (UTF-32 on this platform) file names of the
// exported interface into UTF-8 paths.
#ifndef KORVAL_PLATFORM_WIDE_PATH_H_
#define KORVAL_PLATFORM_WIDE_PATH_H_

#include <cstddef>
#include <string>

namespace korval::platform {

// The longest path, in bytes without the terminator, that is accepted.
constexpr std::size_t kMaxPathBytes = 4095;

// Converts a null-terminated wide name to UTF-8. Returns false, leaving
// `*path` empty, for a null or empty name, a code point that is not a
// Unicode scalar value (surrogates, above 0x10FFFF), or a UTF-8 form longer
// than kMaxPathBytes; a name is refused, never cut short.
bool WidePathToUtf8(const wchar_t* name, std::string* path);

// Appends the UTF-8 form of one Unicode scalar value. Returns false for a
// surrogate or a value above 0x10FFFF.
bool AppendUtf8(char32_t code_point, std::string* out);

// The folder part of `path`: everything before its last '/' or '\'
// (empty when there is none).
std::string FolderOf(const std::string& path);

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_WIDE_PATH_H_
