// SPDX-License-Identifier: MIT
// The entry point of the SANE source module (korval-sane-source.so), which
// links libsane and with it SANE's dll layer: a command loads it only when
// it reaches a SANE device. Module and caller are built together.
#ifndef KORVAL_SANE_SOURCE_SANE_SCANNER_MODULE_ABI_H_
#define KORVAL_SANE_SOURCE_SANE_SCANNER_MODULE_ABI_H_

#include <string>

#include "sane_source/sane_scanner.h"

#define KORVAL_SANE_SOURCE_MODULE_FILE "korval-sane-source.so"
#define KORVAL_SANE_SOURCE_MODULE_ENTRY "korval_sane_source_entry"

namespace korval::sane_source {

// What the module offers: SaneScanner's calls that reach libsane.
struct SaneScannerCalls {
  SaneScanner* (*create)();
  bool (*open)(SaneScanner* scanner, const std::string& name, const std::string& option_list, std::string* error);
  void (*destroy)(SaneScanner* scanner);
};

}  // namespace korval::sane_source

extern "C" {
using KorvalSaneSourceEntry = const korval::sane_source::SaneScannerCalls* (*)();
}

#endif  // KORVAL_SANE_SOURCE_SANE_SCANNER_MODULE_ABI_H_
