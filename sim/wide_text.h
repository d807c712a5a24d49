// UTF-8 and wide strings for calls into the library.
#ifndef KORVAL_SIM_WIDE_TEXT_H_
#define KORVAL_SIM_WIDE_TEXT_H_

#include <string>

namespace korval::sim {

// UTF-8 to wide (one wchar_t per code point); malformed bytes become U+FFFD.
std::wstring Widen(const std::string& text);
// Wide to UTF-8; values that are no code point become U+FFFD.
std::string Narrow(const std::wstring& text);

}  // namespace korval::sim

#endif  // KORVAL_SIM_WIDE_TEXT_H_
