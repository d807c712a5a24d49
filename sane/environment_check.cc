// SPDX-License-Identifier: MIT
#include "sane/environment_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

extern char** environ;

namespace korval::sane {

namespace {

// Every KORVAL_ variable korval reads: the backend's, the library's, and
// those of the tools, benchmarks and tests that may be set in the same
// shell.
constexpr const char* kKnown[] = {
    "KORVAL_FAULT",       "KORVAL_PACING",      "KORVAL_FEEDER_SHEETS", "KORVAL_DOCUMENTS",
    "KORVAL_SIMD",        "KORVAL_BENCH_QUICK", "KORVAL_BENCH_CORES",   "KORVAL_CHROMIUM",
    "KORVAL_CHROMEDRIVER", "KORVAL_PRELOAD",    "KORVAL_STORM_SEED",    "KORVAL_TEST_SEED",
};

constexpr char kPrefix[] = "KORVAL_";

std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> UnknownVariableWarnings(const char* const* environment) {
  std::vector<std::string> warnings;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kPrefix, sizeof kPrefix - 1) != 0) continue;
    const char* equals = std::strchr(*entry, '=');
    const std::string name(*entry, equals != nullptr ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry));
    const char* nearest = nullptr;
    std::size_t best = 3;  // a name at most two edits away is a likely typo
    bool known = false;
    for (const char* candidate : kKnown) {
      if (name == candidate) known = true;
      const std::size_t distance = EditDistance(name, candidate);
      if (distance < best) {
        best = distance;
        nearest = candidate;
      }
    }
    if (known) continue;
    std::string warning = "[korval] the variable " + name + " is not one korval reads; it is ignored";
    if (nearest != nullptr) warning += std::string(" (did you mean ") + nearest + "?)";
    warnings.push_back(warning);
  }
  return warnings;
}

void WarnUnknownVariablesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const std::string& warning : UnknownVariableWarnings(environ)) std::fprintf(stderr, "%s\n", warning.c_str());
  });
}

}  // namespace korval::sane
