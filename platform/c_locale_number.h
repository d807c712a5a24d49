// SPDX-License-Identifier: MIT
// Decimal number conversion that ignores the process locale.
//
// The library lives in its host's process; a host that calls setlocale
// (most toolkits do) would otherwise change what "1.5" means to wcstod.
// Thread rule: callable from any thread at once.
#ifndef KORVAL_PLATFORM_C_LOCALE_NUMBER_H_
#define KORVAL_PLATFORM_C_LOCALE_NUMBER_H_

namespace korval::platform {

// Converts the start of `text` exactly as wcstod does in the "C" locale:
// leading white space, an optional sign, a decimal or hexadecimal number,
// "inf", "infinity" or "nan"; 0 when no number starts there. `*end`
// (optional) receives the first character not converted.
double WideToDoubleInCLocale(const wchar_t* text, wchar_t** end);

}  // namespace korval::platform

#endif  // KORVAL_PLATFORM_C_LOCALE_NUMBER_H_
