// `korval ipm check` and `korval ipm dump`: run the library's loader on a
// file and report what it stored.
//
// The stored values come from g_ParamDB after the real load. Why a key was
// not stored is worked out from the file's text with the same INI reader
// and type prefixes the loader uses.
#include <algorithm>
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
#include "sim/wide_text.h"
#include "tools/korval/command.h"
#include "tools/korval/ipm_command.h"

namespace korval::tool::ipm {

using sim::Narrow;
using sim::Widen;

namespace {

using korval::ipm::IpmKey;
using korval::ipm::kIpmKeys;

std::string Utf8(const std::wstring& wide) { return Narrow(wide); }

std::string Utf8(const wchar_t* wide) { return Utf8(std::wstring(wide)); }

struct CheckArguments {
  const char* file = nullptr;
  const char* base = nullptr;  // --over BASE
};

bool ParseArguments(int argc, char** argv, bool allow_over, CheckArguments* arguments) {
  for (int i = 1; i < argc; ++i) {
    if (allow_over && std::strcmp(argv[i], "--over") == 0 && i + 1 < argc && arguments->base == nullptr) {
      arguments->base = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return false;
    } else if (arguments->file == nullptr) {
      arguments->file = argv[i];
    } else {
      return false;
    }
  }
  return arguments->file != nullptr;
}

// Loads `file`, printing why when it cannot be read at all. True when the
// loader got to the keys (its result is 0 or PDB_ERR_COPY).
bool Load(const char* command, const std::string& file, bool fresh, KULONG* result) {
  std::string step;
  *result = LoadIntoParamDB(file, fresh, &step);
  if (!step.empty()) {
    std::fprintf(stderr, "korval ipm %s: %s failed: %s\n", command, step.c_str(), DescribeResult(*result).c_str());
    return false;
  }
  if (*result != 0 && *result != PDB_ERR_COPY) {
    std::fprintf(stderr, "korval ipm %s: cannot load %s: %s\n", command, file.c_str(), DescribeResult(*result).c_str());
    return false;
  }
  return true;
}

// Why the loader did not store `key`, or an empty text when the file's
// value is one it stores. `before` is the slot's type before the load.
std::string WhyNotStored(const platform::IniText& text, const IpmKey& key, PDB_TYPE before) {
  if (text.FindSection(key.section) == nullptr) return "missing: the file has no section [" + Utf8(key.section) + "]";
  if (text.Find(key.section, key.key) == nullptr) return "missing: no such key in [" + Utf8(key.section) + "]";
  wchar_t value[korval::ipm::kIpmValueChars];
  korval::ipm::CopyIpmKeyText(text, key, value);
  const korval::ipm::IpmPrefix* prefix = korval::ipm::FindIpmPrefix(value);
  if (prefix == nullptr) {
    return value[0] == L'\0' ? "no type prefix: the value is empty" : "no type prefix: " + Quoted(value);
  }
  if (std::wcschr(value, L':') == nullptr) return "no colon after the type prefix: " + Quoted(value);
  if (before != PDB_NONE && before != prefix->type) {
    return "slot already holds " + DescribeType(before, -1) + ", the value asks for " + DescribeType(prefix->type, -1);
  }
  return std::string();
}

bool IsDeviceKey(const std::wstring& section, const std::wstring& key) {
  for (const IpmKey& row : kIpmKeys) {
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
    if (first != &section) {
      std::printf("note: line %zu: section [%s] repeats line %zu; only the first one is read\n", section.line,
                  Utf8(section.name).c_str(), first->line);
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
  if (WantsHelp(argc, argv)) {
    std::printf(
        "usage: korval ipm check [--over BASE] FILE\n\n"
        "Loads the stored IPM file FILE with the library's loader (into fresh\n"
        "parameter slots, as a driver does) and reports every one of the 60 keys:\n"
        "its section, key, parameter ID, and the type and value stored, or why it\n"
        "was not stored (missing, no type prefix, no colon, slot already of another\n"
        "type). Notes name lines the loader ignores. With --over, BASE is loaded\n"
        "first and FILE over it, as when a driver loads a second file.\n\n"
        "Exit status: 0 when every key was stored, 1 when a key failed or the file\n"
        "could not be loaded, 2 for a usage error.\n");
    return 0;
  }
  CheckArguments arguments;
  if (!ParseArguments(argc, argv, true, &arguments)) {
    std::fprintf(stderr, "usage: korval ipm check [--over BASE] FILE\n");
    return 2;
  }
  KULONG result = 0;
  if (arguments.base != nullptr && !Load("check", arguments.base, true, &result)) return 1;
  std::vector<PDB_TYPE> before;
  for (const IpmKey& key : kIpmKeys) before.push_back(g_ParamDB.GetType(key.id));
  if (!Load("check", arguments.file, arguments.base == nullptr, &result)) return 1;

  platform::IniText text;
  std::string error;
  bool have_text = ParseStoredFile(arguments.file, &text, &error);
  if (!have_text) std::fprintf(stderr, "korval ipm check: %s; reasons cannot be given\n", error.c_str());

  std::printf("%-20s %-29s %3s  %s\n", "SECTION", "KEY", "ID", "RESULT");
  std::size_t stored = 0;
  for (std::size_t i = 0; i < korval::ipm::kIpmKeyCount; ++i) {
    const IpmKey& key = kIpmKeys[i];
    std::string reason = have_text ? WhyNotStored(text, key, before[i]) : std::string();
    const korval::ipm::IpmPrefix* prefix = nullptr;
    if (have_text && reason.empty()) {
      wchar_t value[korval::ipm::kIpmValueChars];
      korval::ipm::CopyIpmKeyText(text, key, value);
      prefix = korval::ipm::FindIpmPrefix(value);
    }
    PDB_TYPE now = g_ParamDB.GetType(key.id);
    if (reason.empty() && (now == PDB_NONE || (prefix != nullptr && now != prefix->type))) {
      reason = "not stored (the library refused the value)";
    }
    std::printf("%-20s %-29s %3u  ", Utf8(key.section).c_str(), Utf8(key.key).c_str(), key.id);
    if (reason.empty()) {
      ++stored;
      SlotView slot = ViewSlot(key.id);
      std::printf("stored  %-20s %s\n", slot.type.c_str(), slot.value.c_str());
    } else {
      std::printf("FAILED  %s\n", reason.c_str());
    }
  }
  if (have_text) PrintNotes(text);
  std::printf("%zu of %zu keys stored; SetParametersFromIPM: %s\n", stored, korval::ipm::kIpmKeyCount,
              DescribeResult(result).c_str());
  return result == 0 && stored == korval::ipm::kIpmKeyCount ? 0 : 1;
}

int RunDump(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    std::printf(
        "usage: korval ipm dump FILE\n\n"
        "Loads the stored IPM file FILE with the library's loader into fresh\n"
        "parameter slots and prints every slot it filled, by parameter ID: key,\n"
        "type and current value. Exit status 0 when the file was read (even if some\n"
        "keys were not stored; 'korval ipm check' says why), 1 when it could not be.\n");
    return 0;
  }
  CheckArguments arguments;
  if (!ParseArguments(argc, argv, false, &arguments)) {
    std::fprintf(stderr, "usage: korval ipm dump FILE\n");
    return 2;
  }
  KULONG result = 0;
  if (!Load("dump", arguments.file, true, &result)) return 1;
  std::printf("%3s  %-29s %-22s %s\n", "ID", "KEY", "TYPE", "VALUE");
  std::vector<const IpmKey*> by_id;
  for (const IpmKey& key : kIpmKeys) by_id.push_back(&key);
  std::sort(by_id.begin(), by_id.end(), [](const IpmKey* a, const IpmKey* b) { return a->id < b->id; });
  std::size_t filled = 0;
  for (const IpmKey* key : by_id) {
    if (g_ParamDB.GetType(key->id) == PDB_NONE) continue;
    ++filled;
    SlotView slot = ViewSlot(key->id);
    std::printf("%3u  %-29s %-22s %s\n", key->id, Utf8(key->key).c_str(), slot.type.c_str(), slot.value.c_str());
  }
  if (result != 0) {
    std::printf("%zu of %zu keys stored (%s); run 'korval ipm check %s' for the reasons\n", filled,
                korval::ipm::kIpmKeyCount, DescribeResult(result).c_str(), arguments.file);
  }
  return 0;
}

}  // namespace korval::tool::ipm
