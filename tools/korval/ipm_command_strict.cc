// SPDX-License-Identifier: MIT
// The strict reading of `korval ipm check`: what an author wrote against
// what the loader makes of it. The loader stays lenient (hosts rely on it
// reading such files as it always has); here every value that the loader
// would store differently from what it says is a finding.
#include <cwchar>
#include <string>
#include <vector>

#include "ipm/ipm_prefix.h"
#include "tools/korval/ipm_command.h"

namespace korval::tool::ipm {

namespace {

// Line breaks are not blanks here; StrictLineFindings cuts the text at them before it trims a
// line.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Only the ends are trimmed. Blanks inside stay, and ListFinding needs them to tell "1 2" from a
// single number.
std::wstring Trim(std::wstring text) {
  while (!text.empty() && IsBlank(text.front())) text.erase(0, 1);
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  return text;
}

// Why `number` is no plain unsigned 32-bit number, or "" when it is.
std::string UnsignedFinding(const std::wstring& number) {
  if (number.empty()) return "no number";
  // Signs are tested first to get their own wording; otherwise "-5" would be reported as not being
  // a number.
  if (number[0] == L'-') return "a negative number for an unsigned type: " + Quoted(number);
  if (number[0] == L'+') return "a sign on an unsigned number: " + Quoted(number);
  std::size_t digits = 0;
  unsigned long long value = 0;
  while (digits < number.size() && IsDigit(number[digits])) {
    value = value * 10 + static_cast<unsigned>(number[digits] - L'0');
    // Tested after every digit, so `value` is at most 0xFFFFFFFF before the next multiplication
    // and cannot overflow its 64 bits. 4294967295 passes and 4294967296 is reported.
    if (value > 0xFFFFFFFFull) return "the number does not fit 32 bits: " + Quoted(number);
    ++digits;
  }
  if (digits == 0) return "not a number: " + Quoted(number);
  // Only decimal digits count: "0x10" stops after the 0 and is reported with "x10" as the text
  // after the number.
  if (digits < number.size()) return "text after the number: " + Quoted(number.substr(digits));
  return std::string();
}

// Why `number` is no plain decimal number, or "" when it is.
std::string FloatFinding(const std::wstring& number) {
  if (number.empty()) return "no number";
  std::size_t at = 0;
  if (number[at] == L'+' || number[at] == L'-') ++at;
  // Digits on both sides of the point are counted together, so "5." and ".5" are numbers, while
  // "." and "+" have none and are not.
  std::size_t digits = 0;
  while (at < number.size() && IsDigit(number[at])) ++at, ++digits;
  if (at < number.size() && number[at] == L'.') {
    ++at;
    while (at < number.size() && IsDigit(number[at])) ++at, ++digits;
  }
  if (digits == 0) return "not a number: " + Quoted(number);
  if (at < number.size() && (number[at] == L'e' || number[at] == L'E')) {
    std::size_t exponent = at + 1;
    if (exponent < number.size() && (number[exponent] == L'+' || number[exponent] == L'-')) ++exponent;
    std::size_t start = exponent;
    while (exponent < number.size() && IsDigit(number[exponent])) ++exponent;
    // The exponent is taken only if it has a digit. "1e5" is read to its end; for "1e" the
    // position stays at the e, which is then reported as text after the number.
    if (exponent > start) at = exponent;
  }
  if (at < number.size()) return "text after the number: " + Quoted(number.substr(at));
  return std::string();
}

std::string ListFinding(const std::wstring& list, bool unsigned_elements) {
  if (Trim(list).empty()) return "an empty list";
  std::size_t start = 0;
  // Elements are numbered from 1 for the messages, and the first finding ends the check of the
  // list.
  for (std::size_t index = 1;; ++index) {
    std::size_t comma = list.find(L',', start);
    std::wstring element = Trim(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    // For "1,,2" a comma still follows the gap, so element 2 is reported as empty. For "1,2,"
    // nothing follows, and the message is that a comma ends the list.
    if (element.empty()) {
      return comma == std::wstring::npos ? "a comma ends the list" : "list element " + std::to_string(index) + " is empty";
    }
    std::string finding = unsigned_elements ? UnsignedFinding(element) : FloatFinding(element);
    if (!finding.empty()) {
      // Blanks or semicolons inside an element mean another separator.
      if (element.find_first_of(L" \t;") != std::wstring::npos) {
        return "list elements are separated by commas, not blanks or ';': " + Quoted(element);
      }
      return "list element " + std::to_string(index) + ": " + finding;
    }
    if (comma == std::wstring::npos) return std::string();
    // After a comma at the very end `start` equals the size of the list. substr allows that and
    // returns an empty text, which the next round reports.
    start = comma + 1;
  }
}

std::string StringFinding(const std::wstring& text) {
  // The text comes untrimmed, so a blank between the colon and the first quote puts it on the
  // unquoted side.
  if (text.empty() || text[0] != L'"') {
    // Unquoted: stored as written unless a quote cuts it.
    if (text.find(L'"') != std::wstring::npos) return "a '\"' inside an unquoted string cuts it short";
    return std::string();
  }
  std::size_t close = text.find(L'"', 1);
  if (close == std::wstring::npos) return "the closing '\"' is missing (the loader stores an empty string)";
  if (close + 1 < text.size()) {
    // A further quote decides between the two messages. "a"b has its only closing quote at 2 and
    // is reported for the text b; "a"b" has another at 4 and is reported for a quote inside the
    // string.
    std::size_t last = text.rfind(L'"');
    if (last != close) return "a '\"' inside the string (the loader keeps up to the last one)";
    return "text after the closing '\"': " + Quoted(text.substr(close + 1));
  }
  return std::string();
}

}  // namespace

std::string StrictValueFinding(const std::wstring& value) {
  const korval::ipm::IpmPrefix* prefix = korval::ipm::FindIpmPrefix(value.c_str());
  std::size_t colon = value.find(L':');
  // WhyNotStored reports these two cases with its own wording, so they are no finding here and are
  // not reported twice.
  if (prefix == nullptr || colon == std::wstring::npos) return std::string();  // the loader's own failures
  // The first colon ends the prefix; later ones belong to the value.
  const std::wstring proper = value.substr(colon + 1);
  switch (static_cast<int>(prefix->type)) {
    case PDB_UINT:
      // Numbers are trimmed, so blanks around them are no finding. Strings go to StringFinding as
      // they are, since their blanks are part of what is written.
      return UnsignedFinding(Trim(proper));
    case PDB_FLOAT:
      return FloatFinding(Trim(proper));
    case PDB_UINT | PDB_ARRAY:
      return ListFinding(proper, true);
    case PDB_FLOAT | PDB_ARRAY:
      return ListFinding(proper, false);
    default:
      return StringFinding(proper);
  }
}

std::vector<LineFinding> StrictLineFindings(const std::wstring& text) {
  std::vector<LineFinding> findings;
  std::size_t line_number = 0;
  bool in_section = false;
  std::size_t at = 0;
  while (at < text.size()) {
    // Counted before any line is skipped, so blank lines and comments keep the numbers in step
    // with the file.
    ++line_number;
    std::size_t end = text.find_first_of(L"\r\n", at);
    std::wstring line = Trim(text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
    if (end == std::wstring::npos) {
      at = text.size();
    } else {
      // CR LF is passed in one step and every other break as one character, the same rule as in
      // CountLines. The position moves on even for an empty line, so the loop ends.
      at = end + (text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n' ? 2 : 1);
    }
    if (line.empty() || line[0] == L';' || line[0] == L'#') continue;
    if (line[0] == L'[') {
      // A header without ']' leaves `in_section` as it was, and the message depends on it: after a
      // good header the keys below count for that earlier section, before one they are not read.
      if (line.find(L']') == std::wstring::npos) {
        findings.push_back({line_number, "section header without ']': " + Quoted(line) +
                                             (in_section ? " (its keys count for the section before)"
                                                         : " (its keys are not read)")});
      } else {
        in_section = true;
      }
      continue;
    }
    // The '=' is tested before the section, so a line without one gets a single finding even at
    // the top of the file. Whether a key is known does not matter here; PrintNotes tells that.
    if (line.find(L'=') == std::wstring::npos) {
      findings.push_back({line_number, "neither a section header nor KEY=VALUE; the loader ignores it: " + Quoted(line)});
    } else if (!in_section) {
      findings.push_back({line_number, "a key before the first section; the loader ignores it: " + Quoted(line)});
    }
  }
  return findings;
}

}  // namespace korval::tool::ipm
