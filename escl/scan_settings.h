// SPDX-License-Identifier: MIT
// Reading a scan:ScanSettings document (the body of POST /eSCL/ScanJobs)
// into plain values. The parser is strict about form and lenient about
// vocabulary, because real clients send far more than the core elements:
//
// - The document must be well-formed UTF-8 XML: a declared encoding other
//   than UTF-8, bytes that are not UTF-8, a reference to an entity that is
//   not one of XML's five, text or bytes before or after the root element,
//   or text among the root's elements is refused.
// - A document type declaration is refused outright (entity definitions
//   are the classic way to make an XML reader expand or fetch text).
// - Elements are recognised by local name in either eSCL namespace (clients
//   differ in which prefix they give, e.g. scan:InputSource or
//   pwg:InputSource, and mix prefixed with unprefixed ones); the root must
//   be an eSCL ScanSettings.
// - Well-formed elements the server has no use for (vendor extensions such
//   as MultipickDetection, elements of other namespaces, and eSCL ones like
//   Intent or Brightness) are skipped with everything inside them; the
//   names of those outside the known eSCL vocabulary are reported back so
//   that the server can log them. An element that bears the name of one
//   the parser reads (Width, ScanRegions, ...) but is in another namespace
//   or none is refused: skipping it would scan what the client did not ask
//   for.
// - A NUL byte anywhere is refused; Version is a number such as 2.63;
//   ContentRegionUnits is escl:ThreeHundredthsOfInches (or that name with
//   a prefix the document binds to eSCL).
// - Everything that is read must be well formed: one occurrence, a value
//   that is present, decimal digits only, within the limits of limits.h.
//   A scan region marked MustHonor="false" is clipped to those limits
//   rather than refused; the caller clips it to the source.
// - Error texts quote at most a short, plain-ASCII piece of any name or
//   value, so that a reply never echoes unbounded or non-UTF-8 bytes.
//
// Whether the device offers the values is the caller's question (409);
// this parser only answers whether the document is a valid request (400).
#ifndef KORVAL_ESCL_SCAN_SETTINGS_H_
#define KORVAL_ESCL_SCAN_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korval::escl {

enum class InputSource { kPlaten, kFeeder, kCamera };
enum class ColorMode { kBlackAndWhite1, kGrayscale8, kGrayscale16, kRgb24, kRgb48 };

// A scan region in 1/300 inch.
struct ScanRegion {
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // False for MustHonor="false": the client accepts a region clipped to
  // the source instead of a refusal.
  bool must_honor = true;
};

struct ScanSettings {
  InputSource source = InputSource::kPlaten;
  std::optional<ColorMode> color_mode;        // unset: the device's default
  std::optional<std::uint32_t> x_resolution;  // unset: the device's default
  std::optional<std::uint32_t> y_resolution;
  std::optional<ScanRegion> region;           // unset: the whole platen
  std::string document_format;                // MIME type; empty: the default
  bool duplex = false;
  // Local names of the skipped elements outside the eSCL vocabulary, each
  // once, in document order (plain ASCII, shortened).
  std::vector<std::string> unknown_elements;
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
