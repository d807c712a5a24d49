// SPDX-License-Identifier: MIT
#include "sane_source/loaded_sane_scanner.h"

#include "util/module_loader.h"

namespace korval::sane_source {

LoadedSaneScanner::~LoadedSaneScanner() {
  if (scanner_ != nullptr) calls_->destroy(scanner_);
}

bool LoadedSaneScanner::Open(const std::string& name, const std::string& option_list, std::string* error) {
  if (calls_ == nullptr) {
    const util::ModuleSpec module = {KORVAL_SANE_SOURCE_MODULE_FILE, KORVAL_SANE_SOURCE_MODULE_ENTRY,
                                     "reach SANE devices", KORVAL_SANE_SOURCE_MODULE_PACKAGE};
    auto entry = reinterpret_cast<KorvalSaneSourceEntry>(util::LoadModuleEntry(module, error));
    if (entry == nullptr) return false;
    calls_ = entry();
  }
  if (scanner_ == nullptr) scanner_ = calls_->create();
  return calls_->open(scanner_, name, option_list, error);
}

}  // namespace korval::sane_source
