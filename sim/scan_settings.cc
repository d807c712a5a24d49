// SPDX-License-Identifier: MIT
#include "sim/scan_settings.h"

namespace korval::sim {

namespace {

// Translates scan modes to short names and back through one table that both lookups search from
// the top, so a single new entry serves both directions.
struct NamedMode {
  const char* name;
  ScanMode mode;
};
constexpr NamedMode kModes[] = {{"bw", ScanMode::kBlackWhite}, {"gray", ScanMode::kGray},
                                {"gray16", ScanMode::kGray16}, {"color", ScanMode::kColor},
                                {"color48", ScanMode::kColor48}};

}  // namespace

const char* ModeName(ScanMode mode) {
  for (const NamedMode& named : kModes) {
    if (named.mode == mode) return named.name;
  }
  return "?";
}

bool ModeFromName(const std::string& name, ScanMode* mode) {
  for (const NamedMode& named : kModes) {
    if (name == named.name) {
      *mode = named.mode;
      return true;
    }
  }
  // An unknown name leaves `*mode` as the caller had it.
  return false;
}

}  // namespace korval::sim
