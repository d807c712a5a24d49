// SPDX-License-Identifier: MIT
#include "platform/c_locale_number.h"

#include <locale.h>
#include <wchar.h>

namespace korval::platform {

namespace {

// Created once and kept for the life of the process.
locale_t CLocale() {
  static const locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return c_locale;
}

}  // namespace

double WideToDoubleInCLocale(const wchar_t* text, wchar_t** end) {
  locale_t c_locale = CLocale();
  // Without a locale object (no memory at first use) the process locale is
  // the only one left; it is "C" unless the host changed it.
  if (c_locale == static_cast<locale_t>(0)) return ::wcstod(text, end);
  return ::wcstod_l(text, end, c_locale);
}

}  // namespace korval::platform
