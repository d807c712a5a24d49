// SPDX-License-Identifier: MIT
#include "sane/config_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace korval::sane {

namespace {

std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// "KEYWORD rest" with a blank or tab after the keyword; the rest trimmed.
bool Keyword(const std::string& line, const std::string& keyword, std::string* rest) {
  if (line.size() <= keyword.size() || line.compare(0, keyword.size(), keyword) != 0) return false;
  const char after = line[keyword.size()];
  if (after != ' ' && after != '\t') return false;
  *rest = Trim(line.substr(keyword.size() + 1));
  return true;
}

}  // namespace

std::string DeviceNameOf(const std::string& file) {
  std::size_t slash = file.find_last_of('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::vector<std::string> ConfigFolders(const char* config_dir, const std::string& installed) {
  std::vector<std::string> folders;
  bool defaults = true;
  if (config_dir != nullptr && *config_dir != '\0') {
    std::string list = config_dir;
    defaults = list.back() == ':';
    std::stringstream parts(list);
    std::string folder;
    while (std::getline(parts, folder, ':')) {
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  if (defaults) {
    folders.push_back(".");
    folders.push_back(installed);
  }
  return folders;
}

BackendConfig ReadConfig(const std::vector<std::string>& folders) {
  BackendConfig config;
  for (const std::string& folder : folders) {
    std::ifstream file(folder + "/korval.conf");
    if (!file) continue;
    std::string line;
    while (std::getline(file, line)) {
      std::size_t hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
      line = Trim(line);
      if (line.empty()) continue;
      std::string rest;
      if (Keyword(line, "device", &rest)) {
        config.devices.push_back(ConfiguredDevice{rest, DeviceNameOf(rest)});
      } else if (Keyword(line, "name", &rest) && !config.devices.empty()) {
        config.devices.back().name = rest;
      } else if (Keyword(line, "documents", &rest)) {
        config.documents.push_back(rest);
      } else if (Keyword(line, "fault", &rest)) {
        config.faults += (config.faults.empty() ? "" : ",") + rest;
      } else if (Keyword(line, "pacing", &rest)) {
        config.pacing = rest;
      } else if (Keyword(line, "feeder-sheets", &rest)) {
        config.feeder_sheets = rest;
      } else {
        std::fprintf(stderr, "[korval] %s/korval.conf: unknown line '%s' skipped\n", folder.c_str(), line.c_str());
      }
    }
    break;
  }
  // Each device keeps the first use of its name.
  std::vector<ConfiguredDevice> unique;
  for (const ConfiguredDevice& device : config.devices) {
    bool taken = false;
    for (const ConfiguredDevice& kept : unique) taken = taken || kept.name == device.name;
    if (taken || device.name.empty()) {
      std::fprintf(stderr, "[korval] korval.conf: device %s skipped: its name '%s' is %s\n", device.file.c_str(),
                   device.name.c_str(), device.name.empty() ? "empty" : "taken");
      continue;
    }
    unique.push_back(device);
  }
  config.devices = unique;
  if (!config.devices.empty()) config.device_file = config.devices.front().file;
  return config;
}

}  // namespace korval::sane
