// SPDX-License-Identifier: MIT
// Reading a scan:ScanSettings document (the body of POST /eSCL/ScanJobs)
// into plain values. The parser is strict about form and lenient about
// vocabulary in one measured way:
//
// - Elements are recognised by local name in either eSCL namespace (clients
//   differ in which prefix they give, e.g. scan:InputSource or
//   pwg:InputSource). An element outside both namespaces, or with a name
//   that is not part of the eSCL ScanSettings vocabulary, is refused.
// - eSCL elements the simulated scanner has no use for (Intent, Brightness,
//   CompressionFactor, ...) are accepted and ignored, because common
//   clients send them with every job; refusing them would lock those
//   clients out. They must still be plain text elements.
// - Everything that is read must be well formed: one occurrence, a value
//   that is present, decimal digits only, within the limits of limits.h.
// - A document type declaration is refused outright (entity definitions
//   are the classic way to make an XML reader expand or fetch text).
//
// Whether the device offers the values is the caller's question (409);
// this parser only answers whether the document is a valid request (400).
#ifndef KORVAL_ESCL_SCAN_SETTINGS_H_
#define KORVAL_ESCL_SCAN_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korval::escl {

enum class InputSource { kPlaten, kFeeder, kCamera };
enum class ColorMode { kBlackAndWhite1, kGrayscale8, kGrayscale16, kRgb24, kRgb48 };

// A scan region in 1/300 inch.
struct ScanRegion {
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ScanSettings {
  InputSource source = InputSource::kPlaten;
  std::optional<ColorMode> color_mode;        // unset: the device's default
  std::optional<std::uint32_t> x_resolution;  // unset: the device's default
  std::optional<std::uint32_t> y_resolution;
  std::optional<ScanRegion> region;           // unset: the whole platen
  std::string document_format;                // MIME type; empty: the default
  bool duplex = false;
};

// Parses `document`. On success fills `*settings` and returns true; on
// failure returns false with a short reason in `*error` and leaves
// `*settings` untouched.
bool ParseScanSettings(std::string_view document, ScanSettings* settings, std::string* error);

// The eSCL names of the colour modes ("RGB24", ...), and back.
const char* ColorModeName(ColorMode mode);
std::optional<ColorMode> ColorModeFromName(std::string_view name);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_SCAN_SETTINGS_H_
