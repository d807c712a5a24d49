// SPDX-License-Identifier: MIT
// MakeDocumentSource for the front ends: through the document module
// (korval-documents.so), loaded the first time documents are named and then
// kept. The module brings libvips and poppler with it, so a front end that
// never scans documents neither loads them nor needs them installed; the
// module ships in a package of its own (KORVAL_DOCUMENTS_PACKAGE).
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "documents/document_module_abi.h"
#include "documents/make_document_source.h"

namespace korval::documents {

namespace {

// The folder of the program or backend this code was linked into, with a
// trailing slash. The dynamic loader names a shared object by the path it
// was opened from, but the program by nothing better than argv[0] (a bare
// "korval" when found through PATH): the program's is the kernel's.
std::string OwnFolder() {
  Dl_info info{};  // (dladdr1 fills it; only the link map is used)
  link_map* object = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&MakeDocumentSource), &info, reinterpret_cast<void**>(&object),
              RTLD_DL_LINKMAP) == 0 || object == nullptr) {
    return {};
  }
  std::string path;
  if (object->l_name != nullptr && object->l_name[0] != '\0') {
    path = object->l_name;
  } else {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    path.assign(buffer, static_cast<std::size_t>(length));
  }
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where the module may be, first match wins: beside the binary (the build
// tree), then relative to it as installed (the backend in <libdir>/sane,
// the tool in bin), then the installed module folder.
std::vector<std::string> Candidates() {
  const std::string own = OwnFolder();
  std::vector<std::string> paths;
  if (!own.empty()) {
    for (const char* relative : {"", "../korval/", "../" KORVAL_DOCUMENTS_MODULE_LIBDIR "/korval/"})
      paths.push_back(own + relative + KORVAL_DOCUMENTS_MODULE_FILE);
  }
  paths.push_back(KORVAL_DOCUMENTS_MODULE_DIR "/" KORVAL_DOCUMENTS_MODULE_FILE);
  return paths;
}

bool Exists(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0;
}

// Only a module found is kept: one installed while a front end runs (saned,
// korval serve) is found at the next scan.
KorvalDocumentsMakeSource FindEntry(std::string* error) {
  static std::mutex lock;
  static KorvalDocumentsMakeSource entry = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (entry != nullptr) return entry;
  std::string failure =
      "the document module " KORVAL_DOCUMENTS_MODULE_FILE " is not installed; install the package " KORVAL_DOCUMENTS_PACKAGE;
  for (const std::string& path : Candidates()) {
    if (!Exists(path)) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      // Present but not loadable: a library it needs is missing or broken.
      const char* why = dlerror();
      failure = std::string(why != nullptr ? why : path + ": cannot be loaded") +
                " (reinstall the package " KORVAL_DOCUMENTS_PACKAGE ")";
      break;
    }
    entry = reinterpret_cast<KorvalDocumentsMakeSource>(dlsym(module, KORVAL_DOCUMENTS_MODULE_ENTRY));
    if (entry == nullptr) {
      failure = path + " has no entry point " KORVAL_DOCUMENTS_MODULE_ENTRY;
      dlclose(module);
    }
    break;
  }
  if (entry == nullptr) *error = "cannot scan documents: " + failure;
  return entry;
}

}  // namespace

std::unique_ptr<sim::PageSource> MakeDocumentSource(const std::vector<std::string>& arguments, std::string* error) {
  KorvalDocumentsMakeSource make = FindEntry(error);
  if (make == nullptr) return nullptr;
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  std::unique_ptr<sim::PageSource> source(make(pointers.data(), pointers.size()));
  if (!source) *error = "cannot scan documents: the document source could not be made";
  return source;
}

}  // namespace korval::documents
