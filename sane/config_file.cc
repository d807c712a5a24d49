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

}  // namespace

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
      if (line.compare(0, 7, "device ") == 0 || line.compare(0, 7, "device\t") == 0) {
        config.device_file = Trim(line.substr(7));
      } else if (line.compare(0, 10, "documents ") == 0 || line.compare(0, 10, "documents\t") == 0) {
        config.documents.push_back(Trim(line.substr(10)));
      } else {
        std::fprintf(stderr, "[korval] %s/korval.conf: unknown line '%s' skipped\n", folder.c_str(), line.c_str());
      }
    }
    break;
  }
  return config;
}

}  // namespace korval::sane
