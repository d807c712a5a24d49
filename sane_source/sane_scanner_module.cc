// SPDX-License-Identifier: MIT
// The SANE source as a loadable module (see sane_scanner_module_abi.h).
#include "sane_source/sane_scanner_module_abi.h"

namespace {

const korval::sane_source::SaneScannerCalls kCalls = {
    [] { return new korval::sane_source::SaneScanner; },
    [](korval::sane_source::SaneScanner* scanner, const std::string& name, const std::string& option_list,
       std::string* error) { return scanner->Open(name, option_list, error); },
    [](korval::sane_source::SaneScanner* scanner) { delete scanner; },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const korval::sane_source::SaneScannerCalls*
korval_sane_source_entry() {
  return &kCalls;
}
