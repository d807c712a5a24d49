// SPDX-License-Identifier: MIT
#include "ipm/ipm_value.h"

#include <climits>
#include <cwchar>
#include <type_traits>

#include <korval/result_codes.h>

#include "ipm/ipm_prefix.h"
#include "platform/allocation.h"
#include "platform/c_locale_number.h"

namespace korval::ipm {

static_assert(std::is_same_v<std::uint32_t, unsigned int>, "T_UINT_ values are stored as unsigned int");

namespace {

// A value text is read into a buffer of this many characters, terminating
// zero included; a string may not reach beyond it.
constexpr std::size_t kValueBufferChars = 256;

// White space as the "C" locale's iswspace sees it.
bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Elements of a list value: an empty value proper is one element; else one
// more than its commas, but a comma that ends the text adds none.
std::size_t CountListElements(const wchar_t* value) {
  if (*value == L'\0') return 1;
  std::size_t commas = 0;
  const wchar_t* last = value;
  for (const wchar_t* p = value; *p != L'\0'; ++p) {
    if (*p == L',') ++commas;
    last = p;
  }
  return commas + 1 - (*last == L',' ? 1 : 0);
}

template <typename T>
KULONG StoreList(ParamDB& db, unsigned short id, const wchar_t* value, KULONG allocation_failure,
                 T (*read)(const wchar_t*)) {
  std::size_t count = CountListElements(value);
  if (count > static_cast<std::size_t>(INT_MAX)) return allocation_failure;
  platform::UniqueBlock<T> list = platform::AllocateBlock<T>(count);
  if (!list) return allocation_failure;
  // Element i starts after the (i-1)th comma; one without a start reads 0.
  const wchar_t* element = value;
  for (std::size_t i = 0; i < count; ++i) {
    list[i] = element != nullptr ? read(element) : T{};
    if (element != nullptr) {
      element = std::wcschr(element, L',');
      if (element != nullptr) ++element;
    }
  }
  return db.SetParam(id, static_cast<const T*>(list.get()), static_cast<int>(count));
}

// Cuts the text at its first line feed, then at its last double quote, and
// skips a double quote that opens the value proper.
void ApplyStringRule(wchar_t* text, wchar_t** value) {
  if (wchar_t* line_feed = std::wcschr(text, L'\n')) *line_feed = L'\0';
  if (wchar_t* quote = std::wcsrchr(text, L'"')) *quote = L'\0';
  if (**value == L'"') ++*value;
}

KULONG StoreWideString(ParamDB& db, unsigned short id, wchar_t* text, wchar_t* value) {
  std::size_t offset = static_cast<std::size_t>(value - text);
  std::size_t limit = offset < kValueBufferChars ? kValueBufferChars - offset : 0;
  std::size_t length = 0;
  while (length < limit && value[length] != L'\0') ++length;
  // A longer string is cut at the limit so that what is stored still ends
  // with its zero.
  value[length] = L'\0';
  return db.SetParam(id, static_cast<const wchar_t*>(value), static_cast<int>(length + 1));
}

// UTF-8 bytes of one wide character; what is no Unicode scalar value is
// written as U+FFFD.
char32_t ScalarOrReplacement(wchar_t c) {
  char32_t value = static_cast<char32_t>(c);
  bool valid = c >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
  return valid ? value : 0xFFFD;
}

std::size_t Utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

char* PutUtf8(char32_t c, char* out) {
  auto byte = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
  switch (Utf8Size(c)) {
    case 1:
      *out++ = byte(c);
      break;
    case 2:
      *out++ = byte(0xC0 | (c >> 6));
      *out++ = byte(0x80 | (c & 0x3F));
      break;
    case 3:
      *out++ = byte(0xE0 | (c >> 12));
      *out++ = byte(0x80 | ((c >> 6) & 0x3F));
      *out++ = byte(0x80 | (c & 0x3F));
      break;
    default:
      *out++ = byte(0xF0 | (c >> 18));
      *out++ = byte(0x80 | ((c >> 12) & 0x3F));
      *out++ = byte(0x80 | ((c >> 6) & 0x3F));
      *out++ = byte(0x80 | (c & 0x3F));
      break;
  }
  return out;
}

// 8-bit text is UTF-8 on this platform.
KULONG StoreNarrowString(ParamDB& db, unsigned short id, const wchar_t* value) {
  std::size_t bytes = 1;  // the terminating zero
  for (const wchar_t* p = value; *p != L'\0'; ++p) bytes += Utf8Size(ScalarOrReplacement(*p));
  if (bytes > static_cast<std::size_t>(INT_MAX)) return PDB_ERR_NO_PARAMETER;
  platform::UniqueBlock<char> narrow = platform::AllocateBlock<char>(bytes);
  if (!narrow) return PDB_ERR_NO_PARAMETER;
  char* out = narrow.get();
  for (const wchar_t* p = value; *p != L'\0'; ++p) out = PutUtf8(ScalarOrReplacement(*p), out);
  *out = '\0';
  return db.SetParam(id, static_cast<const char*>(narrow.get()), static_cast<int>(bytes));
}

}  // namespace

std::uint32_t ReadIpmUnsigned(const wchar_t* text) {
  // wcstoul with the 32-bit unsigned long of the file format's origin: a
  // negative number wraps around, and an overflow saturates.
  const wchar_t* p = text;
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; IsDigit(*p); ++p) {
    if (!overflow) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - L'0');
      overflow = magnitude > UINT32_MAX;
    }
  }
  if (overflow) return UINT32_MAX;
  std::uint32_t value = static_cast<std::uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

float ReadIpmFloat(const wchar_t* text) {
  return static_cast<float>(platform::WideToDoubleInCLocale(text, nullptr));
}

KULONG StoreIpmValue(ParamDB& db, unsigned short id, wchar_t* text) {
  if (text == nullptr) return PDB_ERR_NO_PARAMETER;
  wchar_t* colon = std::wcschr(text, L':');
  PDB_TYPE type = ClassifyIpmPrefix(text);
  if (type == PDB_NONE || colon == nullptr) return PDB_ERR_NO_PARAMETER;
  wchar_t* value = colon + 1;
  switch (static_cast<int>(type)) {
    case PDB_UINT:
      return db.SetParam(id, static_cast<unsigned int>(ReadIpmUnsigned(value)));
    case PDB_FLOAT:
      return db.SetParam(id, ReadIpmFloat(value));
    case PDB_UINT | PDB_ARRAY:
      return StoreList<unsigned int>(db, id, value, PDB_ERR_IPM_UINT_LIST_ALLOC, ReadIpmUnsigned);
    case PDB_FLOAT | PDB_ARRAY:
      return StoreList<float>(db, id, value, PDB_ERR_IPM_FLOAT_LIST_ALLOC, ReadIpmFloat);
    case PDB_WCHAR | PDB_ARRAY:
      ApplyStringRule(text, &value);
      return StoreWideString(db, id, text, value);
    case PDB_CHAR | PDB_ARRAY:
      ApplyStringRule(text, &value);
      return StoreNarrowString(db, id, value);
    default:
      return PDB_ERR_NO_PARAMETER;
  }
}

}  // namespace korval::ipm
