// SPDX-License-Identifier: MIT
#include "tools/korval/serve_config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/korval/serve_options.h"

namespace korval::tool {

namespace {

// Options that make no sense in a file: what picks the file and the section,
// and the one that only lists.
constexpr const char* kNowhere[] = {"config", "scanner", "list-sane-devices"};
// Options of the front port and the supervisor only.
constexpr const char* kServerOnly[] = {"time-limit"};
// Options that name a scanner's own device, paper and name.
constexpr const char* kScannerOnly[] = {"device", "documents", "sane-device", "sane-options", "name"};
// The supervisor's own key, not an option of one scanner.
constexpr char kDocumentsFolder[] = "documents-folder";
constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::size_t kMaxScanners = 256;

bool Listed(const std::string& key, const char* const* begin, const char* const* end) {
  return std::any_of(begin, end, [&](const char* name) { return key == name; });
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool ValidSectionName(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::string Argument(const ConfigEntry& entry) {
  return entry.value.empty() ? "--" + entry.key : "--" + entry.key + "=" + entry.value;
}

// Parses `arguments` as the command line would; false with its reason.
bool CheckArguments(const std::vector<std::string>& arguments, std::string* error) {
  std::vector<std::string> words = {"serve"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ServeOptions options;
  std::string why;
  if (ParseServeOptions(static_cast<int>(words.size()), argv.data(), &options, &why) == ParseOutcome::kRun) return true;
  // "korval serve: REASON (see 'korval serve --help')": the reason alone.
  const std::string prefix = "korval serve: ";
  const std::size_t see = why.rfind(" (see ");
  *error = why.substr(why.rfind(prefix, 0) == 0 ? prefix.size() : 0,
                      see == std::string::npos ? std::string::npos : see - prefix.size());
  return false;
}

// One "key = value" or bare "key" line into `entry`; false with a reason.
bool ParseEntry(const std::string& text, int line, ConfigEntry* entry, std::string* error) {
  const std::size_t equals = text.find('=');
  entry->key = Trimmed(text.substr(0, equals));
  entry->value = equals == std::string::npos ? std::string() : Trimmed(text.substr(equals + 1));
  entry->line = line;
  if (entry->key.empty()) {
    *error = "a line without a key";
    return false;
  }
  if (entry->key == kDocumentsFolder) return true;
  const CommandOption* option = nullptr;
  for (const CommandOption& candidate : ServeCommandOptions()) {
    if (entry->key == candidate.name) option = &candidate;
  }
  if (option == nullptr || Listed(entry->key, std::begin(kNowhere), std::end(kNowhere))) {
    *error = "'" + entry->key + "' is not a key of the configuration (keys are serve options' long names)";
    return false;
  }
  if (option->value_name == nullptr) {
    // A flag: bare, or yes/no.
    if (entry->value == "no" || entry->value == "false") {
      entry->key.clear();  // the default
      return true;
    }
    if (!entry->value.empty() && entry->value != "yes" && entry->value != "true") {
      *error = entry->key + " is a flag: write it alone, or with yes or no";
      return false;
    }
    entry->value.clear();
    return true;
  }
  if (entry->value.empty()) {
    *error = entry->key + " wants a value (" + entry->key + " = " + option->value_name + ")";
    return false;
  }
  if (entry->key == "sane-device" && entry->value == "all") return true;
  return CheckArguments({Argument(*entry)}, error);
}

}  // namespace

bool IsServerKey(const std::string& key) {
  return !Listed(key, std::begin(kScannerOnly), std::end(kScannerOnly));
}

bool IsScannerKey(const std::string& key) { return !Listed(key, std::begin(kServerOnly), std::end(kServerOnly)); }

bool ReadServeConfig(const std::string& path, ServeConfig* config, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  *config = ServeConfig();
  config->path = path;
  ScannerSection* section = nullptr;  // null: [server]
  std::string text;
  int line = 0;
  auto fail = [&](const std::string& why) {
    *error = path + ":" + std::to_string(line) + ": " + why;
    return false;
  };
  while (std::getline(in, text)) {
    ++line;
    if (text.size() > kMaxLineBytes) return fail("the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
    text = Trimmed(text);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text[0] == '[') {
      if (text.back() != ']') return fail("a section header ends with ]");
      const std::string header = Trimmed(text.substr(1, text.size() - 2));
      if (header == "server") {
        section = nullptr;
        continue;
      }
      if (header.rfind("scanner", 0) != 0 || header.size() < 8 || (header[7] != ' ' && header[7] != '\t')) {
        return fail("sections are [server] and [scanner NAME], not [" + header + "]");
      }
      const std::string name = Trimmed(header.substr(8));
      if (!ValidSectionName(name)) return fail("a scanner's name is 1 to 63 letters, digits, '.', '_' or '-'");
      if (FindScanner(*config, name) != nullptr) return fail("[scanner " + name + "] is there twice");
      if (config->scanners.size() == kMaxScanners) return fail("more than " + std::to_string(kMaxScanners) + " scanners");
      config->scanners.push_back({name, line, {}});
      section = &config->scanners.back();
      continue;
    }
    ConfigEntry entry;
    std::string why;
    if (!ParseEntry(text, line, &entry, &why)) return fail(why);
    if (entry.key.empty()) continue;  // a flag set to no
    if (entry.key == kDocumentsFolder) {
      if (section != nullptr) return fail("documents-folder belongs in [server]");
      if (entry.value.empty() || entry.value[0] != '/') return fail("documents-folder wants an absolute folder");
      config->documents_folder = entry.value;
      continue;
    }
    if (section == nullptr && !IsServerKey(entry.key)) return fail(entry.key + " belongs in a [scanner NAME] section");
    if (section != nullptr && !IsScannerKey(entry.key)) return fail(entry.key + " belongs in [server]");
    (section == nullptr ? config->server : section->entries).push_back(entry);
  }
  if (config->scanners.empty()) {
    *error = path + ": no [scanner NAME] section";
    return false;
  }
  // Each section whole: options that go together or exclude each other.
  for (const ScannerSection& scanner : config->scanners) {
    std::vector<std::string> arguments = ConfigArguments(*config, &scanner, {});
    for (std::string& argument : arguments) {
      if (argument == "--sane-device=all") argument = "--sane-device=test:0";  // any name checks the pairing
    }
    std::string why;
    if (!CheckArguments(arguments, &why)) {
      *error = path + ":" + std::to_string(scanner.line) + ": [scanner " + scanner.name + "]: " + why;
      return false;
    }
  }
  return true;
}

const ScannerSection* FindScanner(const ServeConfig& config, const std::string& name) {
  for (const ScannerSection& section : config.scanners) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

std::vector<std::string> ConfigArguments(const ServeConfig& config, const ScannerSection* section,
                                         const std::vector<std::string>& except) {
  std::vector<std::string> arguments;
  auto skipped = [&](const ConfigEntry& entry) {
    return std::find(except.begin(), except.end(), entry.key) != except.end();
  };
  auto in_section = [&](const std::string& key) {
    return section != nullptr && std::any_of(section->entries.begin(), section->entries.end(),
                                              [&](const ConfigEntry& entry) { return entry.key == key; });
  };
  for (const ConfigEntry& entry : config.server) {
    if (section != nullptr && !IsScannerKey(entry.key)) continue;
    if (!skipped(entry) && !in_section(entry.key)) arguments.push_back(Argument(entry));
  }
  if (section != nullptr) {
    for (const ConfigEntry& entry : section->entries) {
      if (!skipped(entry)) arguments.push_back(Argument(entry));
    }
  }
  return arguments;
}

std::uint16_t DefaultScannerPort(std::uint16_t front_port, std::size_t index) {
  if (front_port == 0) return 0;
  const std::size_t port = front_port + 1 + index;
  return port > 65535 ? 0 : static_cast<std::uint16_t>(port);
}

}  // namespace korval::tool
