// SPDX-License-Identifier: MIT
#include "tools/korval/serve_folder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korval::tool {

namespace {

constexpr char kPrefix[] = "korval-serve-";
// The folders of the example device that front ends write out.
constexpr char kDevicePrefix[] = "korval-device-";

// Removes `path`'s plain files and then the folder (segment files are all
// the library puts there).
void RemoveFolder(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        unlink((path + "/" + entry->d_name).c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

// The process id in "korval-serve-PID-XXXXXX" (or korval-device-), or 0.
pid_t OwnerOf(const char* name) {
  const char* digits = nullptr;
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) == 0) digits = name + sizeof kPrefix - 1;
  if (std::strncmp(name, kDevicePrefix, sizeof kDevicePrefix - 1) == 0) digits = name + sizeof kDevicePrefix - 1;
  if (digits == nullptr) return 0;
  char* end = nullptr;
  long pid = std::strtol(digits, &end, 10);
  if (end == digits || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

// Folders of servers that are gone: their process does not exist. Only
// folders this user owns are touched.
void RemoveDeadServersFolders(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    pid_t owner = OwnerOf(entry->d_name);
    if (owner == 0 || owner == getpid()) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = parent + "/" + entry->d_name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
    RemoveFolder(path);
  }
  closedir(dir);
}

}  // namespace

ServeFolder::~ServeFolder() {
  if (!path_.empty()) RemoveFolder(path_);
}

void ServeFolder::RemoveEndedServersFolders(const std::string& parent) { RemoveDeadServersFolders(parent); }

bool ServeFolder::Create(const std::string& parent) {
  RemoveDeadServersFolders(parent);
  std::string pattern = parent + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  path_ = pattern;
  return true;
}

}  // namespace korval::tool
