// SPDX-License-Identifier: MIT
// The scan ticket of CreateScanJob and ValidateScanTicket, read into plain
// values, and checked against what a source offers.
//
// The reader takes the operation's element (CreateScanJobRequest or
// ValidateScanTicketRequest) from soap.h's Envelope. Elements are known by
// the scan namespace and local name; the ones the scanner has no use for
// (JobDescription, ContentType, Exposure, Scaling, Rotation, ...) are
// skipped, as WS-Scan tells a service to ignore what it does not support.
// What it reads must be well formed (once, decimal digits within
// limits.h, a known name), else the ticket is refused with wscn:InvalidArgs.
// Whether the scanner offers the values is CheckTicket's question, answered
// with wscn:ClientErrorFormatNotSupported for a format and the common
// wscn:InvalidArgs for the rest (WS-Scan has no fault of its own for them).
#ifndef KORVAL_WSD_SCAN_TICKET_H_
#define KORVAL_WSD_SCAN_TICKET_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "wsd/soap.h"

namespace korval::wsd {

enum class InputSource { kPlaten, kAdf, kAdfDuplex };
enum class ColorMode { kBlackAndWhite1, kGrayscale8, kGrayscale16, kRgb24, kRgb48 };

// WS-Scan's names ("Platen", "ADFDuplex"; "RGB24", ...) and back.
const char* InputSourceName(InputSource source);
const char* ColorModeName(ColorMode mode);
std::optional<ColorMode> ColorModeFromName(const std::string& name);

// A region in 1/1000 inch.
struct Region {
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One side's settings (MediaFront, MediaBack); unset: the scanner's default.
struct MediaSide {
  std::optional<ColorMode> color;
  std::optional<std::uint32_t> x_resolution;
  std::optional<std::uint32_t> y_resolution;
  std::optional<Region> region;
};

struct ScanTicket {
  std::optional<InputSource> source;  // unset: the scanner's default
  std::string format;                 // "png", "jfif", ...; empty: the default
  std::uint32_t images_to_transfer = 0;  // 0: as many as there are
  MediaSide front;
  std::optional<MediaSide> back;
};

// Reads the ScanTicket below `request`. On failure fills `*fault` and
// leaves `*ticket` untouched.
bool ReadScanTicket(const pugi::xml_node& request, ScanTicket* ticket, Fault* fault);

// What one side of a source offers; sizes in 1/1000 inch.
struct SourceCaps {
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  std::uint32_t optical_resolution = 0;
  std::vector<std::uint32_t> widths;   // resolutions across, dpi
  std::vector<std::uint32_t> heights;  // resolutions along, dpi
  std::vector<ColorMode> colors;
};

struct ScannerCaps {
  std::vector<std::string> formats;  // WS-Scan format names, the default first
  bool has_platen = true;
  SourceCaps platen;
  bool has_adf = false;
  SourceCaps adf_front;
  bool adf_duplex = false;
  SourceCaps adf_back;  // what the back side offers when adf_duplex
};

// The ticket with every unset value filled from `caps` (the first offered)
// when it fits them; else the fault that tells the client why not.
std::optional<Fault> CheckTicket(const ScanTicket& ticket, const ScannerCaps& caps, ScanTicket* resolved = nullptr);

}  // namespace korval::wsd

#endif  // KORVAL_WSD_SCAN_TICKET_H_
