// SPDX-License-Identifier: MIT
// Fuzzes the ScanSettings parser (the body of POST /eSCL/ScanJobs) on
// arbitrary bytes. Whatever it accepts must keep the promises the server
// relies on: numbers within the limits, a region that fits them, a media
// type of plain characters; whatever it refuses comes with a reason and
// leaves the settings as they were, in plain ASCII of bounded length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "escl/limits.h"
#include "escl/scan_settings.h"
#include "fuzz/fuzz_check.h"

namespace {

using korval::escl::kMaxRegionUnits;
using korval::escl::kMaxResolution;

bool Plain(const std::string& text) {
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
          c == '+' || c == '-')) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  korval::escl::ScanSettings settings;
  settings.document_format = "before";
  std::string error;
  if (!korval::escl::ParseScanSettings(document, &settings, &error)) {
    KORVAL_FUZZ_CHECK(!error.empty() && error.size() < 256);
    for (char c : error) KORVAL_FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    KORVAL_FUZZ_CHECK(settings.document_format == "before");
    KORVAL_FUZZ_CHECK(!settings.color_mode && !settings.region && !settings.x_resolution);
    return 0;
  }
  KORVAL_FUZZ_CHECK(error.empty());
  for (const auto& dpi : {settings.x_resolution, settings.y_resolution}) {
    KORVAL_FUZZ_CHECK(!dpi || (*dpi >= 1 && *dpi <= kMaxResolution));
  }
  if (settings.region) {
    const auto& r = *settings.region;
    KORVAL_FUZZ_CHECK(r.width >= 1 && r.height >= 1);
    KORVAL_FUZZ_CHECK(r.x_offset + r.width <= kMaxRegionUnits && r.y_offset + r.height <= kMaxRegionUnits);
  }
  KORVAL_FUZZ_CHECK(settings.unknown_elements.size() <= korval::escl::kMaxSettingsElements);
  for (const std::string& name : settings.unknown_elements) KORVAL_FUZZ_CHECK(name.size() <= 43);
  KORVAL_FUZZ_CHECK(settings.document_format.size() <= 64 && Plain(settings.document_format));
  return 0;
}
