// SPDX-License-Identifier: MIT
#include "util/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace korval::util {

namespace {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The folders to look in, in order (see module_loader.h).
std::vector<std::string> ModuleFolders() {
  std::vector<std::string> folders;
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&LoadModuleEntry), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) !=
          0 &&
      map != nullptr) {
    if (map->l_prev == nullptr) {
      // A program: its own file as the kernel knows it (the loader would
      // give argv[0], which whoever starts the program chooses).
      std::string folder = FolderOf(RealPath("/proc/self/exe"));
      if (!folder.empty()) {
        if (folder == RealPath(KORVAL_PROGRAM_BUILD_DIR)) {
          folders.push_back(KORVAL_MODULE_BUILD_DIR);
        } else {
          folders.push_back(folder + "/" KORVAL_MODULE_DIR_FROM_BINDIR);
        }
      }
    } else if (info.dli_fname != nullptr && info.dli_fname[0] == '/') {
      folders.push_back(FolderOf(info.dli_fname));
    }
  }
  folders.push_back(KORVAL_MODULE_INSTALL_DIR);
  return folders;
}

struct Loaded {
  void* entry = nullptr;
  std::string failure;
};

Loaded Load(const ModuleSpec& module) {
  Loaded loaded;
  std::string looked_in;
  for (const std::string& folder : ModuleFolders()) {
    std::string path = folder + "/" + module.file;
    if (access(path.c_str(), F_OK) != 0) {
      looked_in += (looked_in.empty() ? "" : ", ") + folder;
      continue;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      loaded.failure = why != nullptr ? why : path + " cannot be loaded";
      return loaded;
    }
    loaded.entry = dlsym(handle, module.entry);
    if (loaded.entry == nullptr) loaded.failure = path + " has no entry point " + module.entry;
    return loaded;
  }
  loaded.failure = std::string(module.file) + " is not installed (looked in " + looked_in + "); install " +
                   module.package;
  return loaded;
}

}  // namespace

std::string ModuleMessage(const ModuleSpec& module, const std::string& why) {
  return std::string("cannot ") + module.task + ": " + why;
}

void* LoadModuleEntry(const ModuleSpec& module, std::string* error) {
  static std::mutex lock;
  static std::map<std::string, Loaded>* modules = new std::map<std::string, Loaded>;  // kept to the end
  std::lock_guard<std::mutex> hold(lock);
  auto found = modules->find(module.file);
  if (found == modules->end()) found = modules->emplace(module.file, Load(module)).first;
  if (found->second.entry == nullptr) *error = ModuleMessage(module, found->second.failure);
  return found->second.entry;
}

}  // namespace korval::util
