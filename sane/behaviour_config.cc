// SPDX-License-Identifier: MIT
#include "sane/behaviour_config.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/fault_schedule.h"
#include "sim/pacing.h"

namespace korval::sane {

namespace {

constexpr unsigned long kMaxSheets = 10000;

// The environment's value of `variable` when set, else the file's.
std::string Setting(const char* variable, const std::string& from_file) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : from_file;
}

void Report(const char* what, const std::string& value, const std::string& why) {
  std::fprintf(stderr, "[korval] %s '%s' left out: %s\n", what, value.c_str(), why.c_str());
}

}  // namespace

void ApplyBehaviour(const BackendConfig& config, sim::Session* session) {
  std::string error;
  if (const std::string text = Setting("KORVAL_FAULT", config.faults); !text.empty()) {
    std::vector<sim::Fault> faults;
    if (!sim::ParseFaultList(text, &faults, &error)) {
      Report("fault", text, error);
    } else {
      for (const sim::Fault& fault : faults) session->conditions().AddFault(fault, &error);
    }
  }
  if (const std::string text = Setting("KORVAL_PACING", config.pacing); !text.empty()) {
    sim::Pacing pacing;
    if (sim::ParsePacing(text, &pacing, &error)) {
      session->SetPacing(pacing);
    } else {
      Report("pacing", text, error);
    }
  }
  if (const std::string text = Setting("KORVAL_FEEDER_SHEETS", config.feeder_sheets); !text.empty()) {
    char* end = nullptr;
    const unsigned long sheets = std::strtoul(text.c_str(), &end, 10);
    if (text.find_first_not_of("0123456789") != std::string::npos || sheets > kMaxSheets) {
      Report("feeder-sheets", text, "a count of sheets from 0 to 10000");
    } else {
      session->conditions().LoadFeeder(static_cast<std::uint32_t>(sheets));
    }
  }
}

}  // namespace korval::sane
