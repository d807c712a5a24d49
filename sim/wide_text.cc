/*
 * Converts between UTF-8 and wide strings, putting U+FFFD where a unit cannot be converted and
 * then going on.
 */
#include "sim/wide_text.h"

#include "platform/wide_path.h"

namespace korval::sim {

std::wstring Widen(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // Continuation bytes announced by the lead byte: 0xE2 >> 4 is 0xE, so two follow.
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + extra >= text.size()) {
      out.push_back(L'\uFFFD');
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    out.push_back(ok ? static_cast<wchar_t>(cp) : L'\uFFFD');
    // After a bad continuation just the lead byte is skipped, so the bytes behind it are decoded
    // afresh.
    i += ok ? 1 + extra : 1;
  }
  return out;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t w : text) {
    if (w < 0 || !platform::AppendUtf8(static_cast<char32_t>(w), &out)) out += "\xEF\xBF\xBD";
  }
  return out;
}

}  // namespace korval::sim
