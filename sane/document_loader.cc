// SPDX-License-Identifier: MIT
#include "sane/document_loader.h"

#include <dlfcn.h>

#include <mutex>

#include "documents/document_module_abi.h"

namespace korval::sane {

namespace {

// The folder this backend was loaded from, with a trailing slash.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LoadDocumentSource), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

KorvalDocumentsMakeSource FindEntry(std::string* error) {
  static std::mutex lock;
  static KorvalDocumentsMakeSource entry = nullptr;
  static std::string failure;
  std::lock_guard<std::mutex> hold(lock);
  if (entry == nullptr && failure.empty()) {
    void* module = nullptr;
    for (const std::string& path : {OwnFolder() + KORVAL_DOCUMENTS_MODULE_FILE,
                                    std::string(KORVAL_DOCUMENTS_MODULE_DIR "/" KORVAL_DOCUMENTS_MODULE_FILE)}) {
      module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module != nullptr) break;
      const char* why = dlerror();
      if (failure.empty()) failure = why != nullptr ? why : path + ": cannot be loaded";
    }
    if (module != nullptr) {
      entry = reinterpret_cast<KorvalDocumentsMakeSource>(dlsym(module, KORVAL_DOCUMENTS_MODULE_ENTRY));
      failure = entry != nullptr ? "" : "the document module has no entry point";
    }
  }
  if (entry == nullptr) *error = "cannot scan documents: " + failure;
  return entry;
}

}  // namespace

std::unique_ptr<sim::PageSource> LoadDocumentSource(const std::vector<std::string>& documents, std::string* error) {
  KorvalDocumentsMakeSource make = FindEntry(error);
  if (make == nullptr) return nullptr;
  std::vector<const char*> arguments;
  for (const std::string& document : documents) arguments.push_back(document.c_str());
  std::unique_ptr<sim::PageSource> source(make(arguments.data(), arguments.size()));
  if (!source) *error = "cannot scan documents: the document source could not be made";
  return source;
}

}  // namespace korval::sane
