// SPDX-License-Identifier: MIT
// SaneScanner (sane_scanner.h) for a program that loads libsane only when
// it reaches a SANE device: the same calls, through the SANE source module.
#ifndef KORVAL_SANE_SOURCE_LOADED_SANE_SCANNER_H_
#define KORVAL_SANE_SOURCE_LOADED_SANE_SCANNER_H_

#include <string>

#include "sane_source/sane_scanner_module_abi.h"

namespace korval::sane_source {

class LoadedSaneScanner {
 public:
  LoadedSaneScanner() = default;
  LoadedSaneScanner(const LoadedSaneScanner&) = delete;
  LoadedSaneScanner& operator=(const LoadedSaneScanner&) = delete;
  ~LoadedSaneScanner();

  // As SaneScanner::Open; also false when the module cannot be loaded.
  bool Open(const std::string& name, const std::string& option_list, std::string* error);
  // After Open succeeded.
  const DeviceOffer& offer() const { return scanner_->offer(); }
  SanePageSource* source() { return scanner_ != nullptr ? scanner_->source() : nullptr; }

 private:
  const SaneScannerCalls* calls_ = nullptr;
  SaneScanner* scanner_ = nullptr;
};

}  // namespace korval::sane_source

#endif  // KORVAL_SANE_SOURCE_LOADED_SANE_SCANNER_H_
