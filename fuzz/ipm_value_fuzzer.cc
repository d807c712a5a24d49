// SPDX-License-Identifier: MIT
// Fuzzes the parsing of one IPM value text (korval::ipm::StoreIpmValue, the
// body of ParamDB::SetIPMParam) on arbitrary wide text, into a slot that is
// empty or already holds a value of some type. The text sits in a buffer
// of exactly its own length, so any read or write beyond it is reported.
//
// Input: a byte choosing what the slot holds before, a byte choosing the
// parameter ID, then the text, one character per byte: bytes below 0xF8
// are themselves (ASCII and Latin-1), the eight above stand for wide
// characters that are no valid text (surrogates, values beyond Unicode,
// negative values).
#include <cstdint>
#include <vector>

#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/fuzz_input.h"
#include "ipm/ipm_prefix.h"
#include "ipm/ipm_value.h"

namespace {

using korval::fuzz::FuzzEnv;
using korval::fuzz::FuzzInput;
using korval::fuzz::OneOf;

constexpr std::size_t kAllocationLimit = 16u << 20;

wchar_t CharOf(std::uint8_t byte) {
  static const wchar_t kOdd[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                                 static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1),
                                 static_cast<wchar_t>(0x7FFFFFFF), static_cast<wchar_t>(0xFFFE),
                                 static_cast<wchar_t>(0x10FFFF), static_cast<wchar_t>(0x20AC)};
  return byte < 0xF8 ? static_cast<wchar_t>(byte) : kOdd[byte - 0xF8];
}

// Fills the slot with a value of one of the types a text can ask for, or
// leaves it empty.
void Prefill(ParamDB& db, unsigned short id, std::uint8_t choice) {
  const unsigned int list[] = {1, 2};
  const float floats[] = {1.5f};
  switch (choice % 8) {
    case 1:
      db.SetParam(id, 7u);
      break;
    case 2:
      db.SetParam(id, 2.5f);
      break;
    case 3:
      db.SetParam(id, list, 2);
      break;
    case 4:
      db.SetParam(id, floats, 1);
      break;
    case 5:
      db.SetParam(id, L"ab", 3);
      break;
    case 6:
      db.SetParam(id, "ab", 3);
      break;
    case 7:
      db.SetParam(id, 7);  // an int, which no text asks for
      break;
    default:
      break;
  }
}

// The element count of a list value: an empty value is one element, else
// one more than its commas, less one when the text ends with a comma.
int ListElements(const std::vector<wchar_t>& text, std::size_t value_start) {
  std::size_t length = 0;
  while (text[length] != L'\0') ++length;
  if (value_start >= length) return 1;
  int commas = 0;
  for (std::size_t i = value_start; i < length; ++i) commas += text[i] == L',' ? 1 : 0;
  return commas + 1 - (text[length - 1] == L',' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzEnv env(kAllocationLimit);
  korval::platform::ScopedEnv scoped(&env);
  FuzzInput input(data, size);
  const std::uint8_t prefill = input.U8();
  const auto id = static_cast<unsigned short>(input.U8() % 150);  // a few IDs beyond the table
  std::size_t text_size = 0;
  const std::uint8_t* bytes = input.Rest(&text_size);
  std::vector<wchar_t> text(text_size + 1, L'\0');
  for (std::size_t i = 0; i < text_size; ++i) text[i] = CharOf(bytes[i]);
  const std::vector<wchar_t> original = text;

  ParamDB db;
  KORVAL_FUZZ_CHECK(db.Initialize() == 0);
  Prefill(db, id, prefill);
  const PDB_TYPE before = db.GetType(id);
  const PDB_TYPE asked = korval::ipm::ClassifyIpmPrefix(original.data());
  std::size_t colon = 0;
  while (original[colon] != L'\0' && original[colon] != L':') ++colon;
  const bool has_colon = original[colon] == L':';

  const KULONG result = korval::ipm::StoreIpmValue(db, id, text.data());
  KORVAL_FUZZ_CHECK(OneOf(result, {0, PDB_ERR_NO_PARAMETER, PDB_ERR_TYPE_MISMATCH}));
  if (asked == PDB_NONE || !has_colon || id >= 145) {
    KORVAL_FUZZ_CHECK(result == PDB_ERR_NO_PARAMETER && db.GetType(id) == before);
    return 0;
  }
  if (before != PDB_NONE && before != asked) {
    KORVAL_FUZZ_CHECK(result == PDB_ERR_TYPE_MISMATCH && db.GetType(id) == before);
    return 0;
  }
  KORVAL_FUZZ_CHECK(result == 0 && db.GetType(id) == asked);

  int count = 0;
  switch (static_cast<int>(asked)) {
    case PDB_UINT | PDB_ARRAY: {
      std::vector<unsigned int> values(text_size + 2);
      KORVAL_FUZZ_CHECK(db.GetParam(id, values.data(), static_cast<int>(values.size()), &count) == 0);
      KORVAL_FUZZ_CHECK(count == ListElements(original, colon + 1));
      break;
    }
    case PDB_FLOAT | PDB_ARRAY: {
      std::vector<float> values(text_size + 2);
      KORVAL_FUZZ_CHECK(db.GetParam(id, values.data(), static_cast<int>(values.size()), &count) == 0);
      KORVAL_FUZZ_CHECK(count == ListElements(original, colon + 1));
      break;
    }
    case PDB_WCHAR | PDB_ARRAY: {
      std::vector<wchar_t> values(text_size + 2);
      KORVAL_FUZZ_CHECK(db.GetParam(id, values.data(), static_cast<int>(values.size()), &count) == 0);
      // One terminating zero, at the end, and no more than the buffer the
      // loader reads a key into could hold.
      KORVAL_FUZZ_CHECK(count >= 1 && count <= 256 && values[count - 1] == L'\0');
      for (int i = 0; i + 1 < count; ++i) KORVAL_FUZZ_CHECK(values[i] != L'\0');
      break;
    }
    case PDB_CHAR | PDB_ARRAY: {
      std::vector<char> values(4 * text_size + 2);
      KORVAL_FUZZ_CHECK(db.GetParam(id, values.data(), static_cast<int>(values.size()), &count) == 0);
      KORVAL_FUZZ_CHECK(count >= 1 && values[count - 1] == '\0');
      break;
    }
    default:
      break;
  }
  return 0;
}
