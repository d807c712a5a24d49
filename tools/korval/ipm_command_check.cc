// SPDX-License-Identifier: MIT
// `korval ipm check` and `korval ipm dump`: run the library's loader on a
// file and report what it stored.
//
// The stored values come from g_ParamDB after the real load. Why a key was
// not stored is worked out from the file's text with the same INI reader
// and type prefixes the loader uses.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "ipm/ipm_key_table.h"
#include "ipm/ipm_key_text.h"
#include "ipm/ipm_prefix.h"
#include "platform/wide_path.h"
#include "util/wide_text.h"
#include "tools/korval/command.h"
#include "tools/korval/ipm_command.h"
#include "util/device_file.h"

namespace korval::tool::ipm {

using util::Narrow;
using util::Widen;

namespace {

using korval::ipm::IpmKey;
using korval::ipm::kIpmKeys;

std::string Utf8(const std::wstring& wide) { return Narrow(wide); }

std::string Utf8(const wchar_t* wide) { return Utf8(std::wstring(wide)); }

// Loads `file`, printing why when it cannot be read at all. True when the
// loader got to the keys (its result is 0 or PDB_ERR_COPY).
bool Load(const char* command, const std::string& file, bool fresh, KULONG* result) {
  // A non-empty `step` means a preparation failed before the loader ran, so the message names that
  // step and not the file. LoadIntoParamDB clears it just before the real load; from there on only
  // `*result` tells the outcome.
  std::string step;
  *result = LoadIntoParamDB(file, fresh, &step);
  const int cause = errno;  // the system's, when the file could not be read
  if (!step.empty()) {
    std::fprintf(stderr, "korval ipm %s: %s failed: %s\n", command, step.c_str(), DescribeResult(*result).c_str());
    return false;
  }
  // PDB_ERR_COPY is let through because both callers still have something to show: RunCheck goes
  // through the keys one by one, RunDump prints the slots that were filled. Both need `*result`
  // later for their closing line.
  if (*result != 0 && *result != PDB_ERR_COPY) {
    std::fprintf(stderr, "korval ipm %s: cannot load %s: %s%s%s\n", command, file.c_str(),
                 DescribeResult(*result).c_str(), cause != 0 ? ": " : "", cause != 0 ? std::strerror(cause) : "");
    return false;
  }
  return true;
}

// Why the loader did not store `key`, or an empty text when the file's
// value is one it stores. `before` is the slot's type before the load.
std::string WhyNotStored(const platform::IniText& text, const IpmKey& key, PDB_TYPE before) {
  // The tests run from the outside in, and each needs the one before it. Find gives null for a
  // missing key, so the section is tested first to tell the two cases apart; the type comparison
  // at the end needs a prefix that was found.
  if (text.FindSection(key.section) == nullptr) return "missing: the file has no section [" + Utf8(key.section) + "]";
  if (text.Find(key.section, key.key) == nullptr) return "missing: no such key in [" + Utf8(key.section) + "]";
  wchar_t value[korval::ipm::kIpmValueChars];
  korval::ipm::CopyIpmKeyText(text, key, value);
  const korval::ipm::IpmPrefix* prefix = korval::ipm::FindIpmPrefix(value);
  // An empty value gets its own wording, since quoting it would show no more than a pair of
  // quotes.
  if (prefix == nullptr) {
    return value[0] == L'\0' ? "no type prefix: the value is empty" : "no type prefix: " + Quoted(value);
  }
  if (std::wcschr(value, L':') == nullptr) return "no colon after the type prefix: " + Quoted(value);
  // A slot that is already filled only takes a value of its own type. If BASE made a slot uint and
  // FILE gives the same key as float, the key fails here; a slot at PDB_NONE takes either. The -1
  // leaves the element count out of both descriptions.
  if (before != PDB_NONE && before != prefix->type) {
    return "slot already holds " + DescribeType(before, -1) + ", the value asks for " + DescribeType(prefix->type, -1);
  }
  return std::string();
}

// Where the report points for `key`: its own line, else the line of its
// section, else the end of the file.
std::string WhereKey(const platform::IniText& text, const IpmKey& key, std::size_t last_line) {
  const platform::IniText::Section* section = text.FindSection(key.section);
  if (section == nullptr) return "after line " + std::to_string(last_line) + " (end of file)";
  // The search stops at the first match, so for a repeated key the report points at the line that
  // is read and not at a later copy.
  for (const platform::IniText::Entry& entry : section->entries) {
    if (platform::IniNamesEqual(entry.key, key.key)) return "line " + std::to_string(entry.line);
  }
  return "line " + std::to_string(section->line);
}

std::size_t CountLines(const std::wstring& text) {
  std::size_t lines = 0;
  // A break is LF, CR LF or a lone CR. In CR LF the CR is skipped and the LF counts, so the pair
  // makes one line: "a\r\nb" gives 1 here and 1 more below for the unfinished "b", 2 in all.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' || (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n'))) ++lines;
  }
  // Text after the last break is a line of its own. "a\n" stays at 1, and an empty text gives 0.
  return lines + (!text.empty() && text.back() != L'\n' && text.back() != L'\r' ? 1 : 0);
}

// True, after saying why in one line, when `file` is no device file (a
// folder, empty, INI text that was never encoded, ...).
bool RefuseNonDeviceFile(const char* command, const std::string& file) {
  // An empty answer means that no problem was found. Callers ask before they call Load, so a
  // refused file gets its one-line reason while g_ParamDB is still untouched.
  const std::string problem = util::DeviceFileProblem(file);
  if (problem.empty()) return false;
  std::fprintf(stderr, "korval ipm %s: %s\n", command, problem.c_str());
  return true;
}

bool IsDeviceKey(const std::wstring& section, const std::wstring& key) {
  for (const IpmKey& row : kIpmKeys) {
    // Section and key must match in the same row. A key name from the table that stands under
    // another section is therefore unknown here.
    if (platform::IniNamesEqual(section, row.section) && platform::IniNamesEqual(key, row.key)) return true;
  }
  return false;
}

// Lines the loader never reads although an author may think it does:
// unknown keys (often a typing error), repeated keys and sections.
void PrintNotes(const platform::IniText& text) {
  const auto& sections = text.sections();
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const platform::IniText::Section& section = sections[s];
    const platform::IniText::Section* first = text.FindSection(section.name);
    // The comparison is by address: FindSection returns the first section of that name, so any
    // other address is a repeat. It needs `sections` to be a reference to the list that
    // FindSection searches; with a copy, every section would look like a repeat.
    if (first != &section) {
      std::printf("note: line %zu: section [%s] repeats line %zu; only the first one is read\n", section.line,
                  Utf8(section.name).c_str(), first->line);
      // The keys of a repeated section get no notes of their own, as the one note covers the whole
      // section.
      continue;
    }
    for (std::size_t e = 0; e < section.entries.size(); ++e) {
      const platform::IniText::Entry& entry = section.entries[e];
      if (!IsDeviceKey(section.name, entry.key)) {
        std::printf("note: line %zu: [%s] %s is no device specification key; the loader ignores it\n", entry.line,
                    Utf8(section.name).c_str(), Utf8(entry.key).c_str());
        continue;
      }
      for (std::size_t k = 0; k < e; ++k) {
        if (platform::IniNamesEqual(section.entries[k].key, entry.key)) {
          std::printf("note: line %zu: [%s] %s repeats line %zu; only the first one is read\n", entry.line,
                      Utf8(section.name).c_str(), Utf8(entry.key).c_str(), section.entries[k].line);
          break;
        }
      }
    }
  }
}

}  // namespace

int RunCheck(int argc, char** argv) {
  std::string base;  // --over BASE
  std::vector<std::string> files;
  int status = ParseSubcommand(
      argc, argv, "check", "korval ipm check [--over BASE] FILE",
      "Loads the stored IPM file FILE with the library's loader (into fresh\n"
      "parameter slots, as a driver does) and reports every one of the 60 keys:\n"
      "its section, key, parameter ID, and the type and value stored, or why it\n"
      "was not stored (missing, no type prefix, no colon, slot already of another\n"
      "type), with its line number. Then it reads every line as strictly as an\n"
      "author means it and reports findings the loader lets pass: an unclosed\n"
      "quote, text after a number, a sign on an unsigned number, list elements\n"
      "not separated by commas, a section header without ']'. Notes name lines the\n"
      "loader ignores. With --over, BASE is loaded first and FILE over it, as\n"
      "when a driver loads a second file.\n\n"
      "Check exits with 0 when every key was stored and nothing was found, and 1\n"
      "when a key failed, a finding was made or the file could not be loaded.\n",
      {{"over", 0, "BASE", "load BASE first and FILE over it"}}, 1,
      [&](const CommandOption&, const char* value, std::string*) {
        base = value;
        return true;
      },
      &files);
  // A status of 0 or more is the final exit status; only a negative one goes on to the work below,
  // which counts on files[0] being there.
  if (status >= 0) return status;
  // Exit status 2 keeps a bad command line apart from the 1 that stands for a failed check.
  if (!util::IsUtf8(base)) {
    std::fprintf(stderr, "korval ipm check: --over is not valid UTF-8: %s\n", util::Printable(base).c_str());
    return 2;
  }
  const std::string& file = files[0];
  // Both files are looked at before either is loaded, so a bad FILE is refused without loading
  // BASE first.
  if ((!base.empty() && RefuseNonDeviceFile("check", base)) || RefuseNonDeviceFile("check", file)) return 1;
  KULONG result = 0;
  if (!base.empty() && !Load("check", base, true, &result)) return 1;
  // The slot types are taken after BASE and before FILE. Taken later they would already show what
  // FILE stored, and WhyNotStored could not tell a type conflict. The order is that of kIpmKeys,
  // so before[i] belongs to row i in the loop below.
  std::vector<PDB_TYPE> before;
  for (const IpmKey& key : kIpmKeys) before.push_back(g_ParamDB.GetType(key.id));
  // Fresh slots are asked for only without BASE; otherwise Initialize would run again between BASE
  // and FILE.
  if (!Load("check", file, base.empty(), &result)) return 1;

  platform::IniText text;
  std::wstring decoded;
  std::string error;
  // This is a second reading of the file, apart from the loader's. If it fails the check goes on:
  // the table is still printed from g_ParamDB, but without line numbers, findings or notes.
  bool have_text = ParseStoredFile(file, &text, &error, &decoded);
  const std::size_t last_line = CountLines(decoded);
  if (!have_text) std::fprintf(stderr, "korval ipm check: %s; reasons cannot be given\n", error.c_str());

  std::printf("%-20s %-29s %3s  %s\n", "SECTION", "KEY", "ID", "RESULT");
  std::size_t stored = 0;
  std::size_t findings = 0;
  for (std::size_t i = 0; i < korval::ipm::kIpmKeyCount; ++i) {
    const IpmKey& key = kIpmKeys[i];
    std::string reason = have_text ? WhyNotStored(text, key, before[i]) : std::string();
    const korval::ipm::IpmPrefix* prefix = nullptr;
    std::string finding;
    // The strict reading is only for values that WhyNotStored passes, so a key has either a reason
    // or a finding and never both.
    if (have_text && reason.empty()) {
      wchar_t value[korval::ipm::kIpmValueChars];
      korval::ipm::CopyIpmKeyText(text, key, value);
      prefix = korval::ipm::FindIpmPrefix(value);
      finding = StrictValueFinding(value);
    }
    PDB_TYPE now = g_ParamDB.GetType(key.id);
    // The last word is with the slot itself. When the text gives no reason but the slot is empty,
    // or holds another type than the prefix names, the library turned the value down. Without the
    // text `prefix` is null and only the empty slot counts.
    if (reason.empty() && (now == PDB_NONE || (prefix != nullptr && now != prefix->type))) {
      reason = "not stored (the library refused the value)";
    }
    std::string where = have_text ? WhereKey(text, key, last_line) + ": " : std::string();
    std::printf("%-20s %-29s %3u  ", Utf8(key.section).c_str(), Utf8(key.key).c_str(), key.id);
    if (!reason.empty()) {
      std::printf("FAILED  %s%s\n", where.c_str(), reason.c_str());
      continue;
    }
    // A key with a finding counts as stored too, so the summary can say that all keys were stored
    // while the exit status is 1.
    ++stored;
    SlotView slot = ViewSlot(key.id);
    if (finding.empty()) {
      std::printf("stored  %-20s %s\n", slot.type.c_str(), slot.value.c_str());
    } else {
      // Stored, but not as written: a finding.
      ++findings;
      std::printf("FAILED  %s%s; the loader stores %s %s\n", where.c_str(), finding.c_str(), slot.type.c_str(),
                  slot.value.empty() ? "(nothing)" : slot.value.c_str());
    }
  }
  if (have_text) {
    // These findings belong to lines and not to keys. They raise `findings` but leave `stored`
    // alone; the notes printed after them change neither.
    for (const LineFinding& line : StrictLineFindings(decoded)) {
      ++findings;
      std::printf("FAILED  line %zu: %s\n", line.line, line.reason.c_str());
    }
    PrintNotes(text);
  }
  std::printf("%zu of %zu keys stored; SetParametersFromIPM: %s\n", stored, korval::ipm::kIpmKeyCount,
              DescribeResult(result).c_str());
  if (findings != 0) {
    std::printf("%zu finding%s: the file does not say what the loader stores\n", findings, findings == 1 ? "" : "s");
  }
  // All three conditions must hold. One line before the first section is enough for exit status 1,
  // even when the loader returned 0 and every key is stored.
  return result == 0 && stored == korval::ipm::kIpmKeyCount && findings == 0 ? 0 : 1;
}

int RunDump(int argc, char** argv) {
  std::vector<std::string> files;
  int status = ParseSubcommand(
      argc, argv, "dump", "korval ipm dump FILE",
      "Loads the stored IPM file FILE with the library's loader into fresh\n"
      "parameter slots and prints every slot it filled, by parameter ID: key,\n"
      "type and current value. Exit status 0 when the file was read (even if some\n"
      "keys were not stored; 'korval ipm check' says why), 1 when it could not be\n"
      "or holds none of the device keys.\n",
      {}, 1, [](const CommandOption&, const char*, std::string*) { return true; }, &files);
  if (status >= 0) return status;
  const std::string& file = files[0];
  KULONG result = 0;
  if (RefuseNonDeviceFile("dump", file) || !Load("dump", file, true, &result)) return 1;
  std::printf("%3s  %-29s %-22s %s\n", "ID", "KEY", "TYPE", "VALUE");
  // Pointers are sorted in place of the rows, so the shared table keeps its own order, which
  // RunCheck uses for its report.
  std::vector<const IpmKey*> by_id;
  for (const IpmKey& key : kIpmKeys) by_id.push_back(&key);
  std::sort(by_id.begin(), by_id.end(), [](const IpmKey* a, const IpmKey* b) { return a->id < b->id; });
  std::size_t filled = 0;
  for (const IpmKey* key : by_id) {
    // The walk goes over the key table, so a filled slot whose ID is not in the table does not
    // appear.
    if (g_ParamDB.GetType(key->id) == PDB_NONE) continue;
    ++filled;
    SlotView slot = ViewSlot(key->id);
    std::printf("%3u  %-29s %-22s %s\n", key->id, Utf8(key->key).c_str(), slot.type.c_str(), slot.value.c_str());
  }
  // A load can succeed without filling any of these slots. That is reported as a wrong file and
  // not as an empty dump with exit status 0.
  if (filled == 0) {
    std::fprintf(stderr, "korval ipm dump: %s is not a device file: none of the %zu device keys is in it\n",
                 file.c_str(), korval::ipm::kIpmKeyCount);
    return 1;
  }
  if (result != 0) {
    std::printf("%zu of %zu keys stored (%s); run 'korval ipm check %s' for the reasons\n", filled,
                korval::ipm::kIpmKeyCount, DescribeResult(result).c_str(), file.c_str());
  }
  return 0;
}

}  // namespace korval::tool::ipm
