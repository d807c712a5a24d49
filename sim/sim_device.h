// SPDX-License-Identifier: MIT
// Device set-up of the simulated scanner, done the way a driver does it:
// initialise both databases, load the model's device specification into
// g_ParamDB, define the capabilities a user interface offers from what was
// loaded, and check requested settings against them.
//
// The databases are process-wide, so one front end drives one simulated
// device at a time; these calls are made from its controlling thread.
#ifndef KORVAL_SIM_SIM_DEVICE_H_
#define KORVAL_SIM_SIM_DEVICE_H_

#include <cstdint>
#include <string>
#include <vector>

#include <korval/param_ids.h>

#include "sim/scan_settings.h"

namespace korval::sim {

// Slots of the device specification that the simulated scanner reads.
constexpr unsigned short kParamProductName = param::kProductName;
constexpr unsigned short kParamEnablePlaten = param::kEnablePlaten;
constexpr unsigned short kParamEnableFilm = param::kEnableFAU;
constexpr unsigned short kParamEnableFeeder = param::kEnableADF;
constexpr unsigned short kParamEnableDuplex = param::kEnableDuplex;
constexpr unsigned short kParamSupport48Bpp = param::kSupport48Bpp;
constexpr unsigned short kParamPlatenResolutions = param::kResolutionListPlaten;
constexpr unsigned short kParamPlatenPreview = param::kResolutionPreviewPlaten;
constexpr unsigned short kParamPlatenScanSize = param::kScanSizePlaten;  // width, height in mm
constexpr unsigned short kParamPlatenScanModes = param::kScanModePlaten;
constexpr unsigned short kParamFeederResolutions = param::kResolutionListADF;
constexpr unsigned short kParamFeederScanSize = param::kScanSizeADF;         // width, height in mm
constexpr unsigned short kParamFeederDuplexScanSize = param::kScanSizeADFW;  // width, height in mm, turning the sheet over
constexpr unsigned short kParamFeederScanModes = param::kScanModeADF;
constexpr unsigned short kParamFilmResolutions = param::kResolutionListFAU;
constexpr unsigned short kParamFilmPreview = param::kResolutionPreviewFAU;
constexpr unsigned short kParamFilmArea = param::kPreviewAreaFAU;  // left, top, right, bottom in mm
constexpr unsigned short kParamFilmScanModes = param::kScanModeFAU;
constexpr unsigned short kParamDeviceAnchor = param::kDeviceFileAnchor;  // path beside the IPM file

// Capabilities defined from them (host-owned slots), for the source a scan
// uses.
constexpr unsigned short kCapResolution = 100;      // enumeration of the source's resolutions
constexpr unsigned short kCapResolutionSpan = 101;  // range from the lowest to the highest
constexpr unsigned short kCapScanMode = 102;        // enumeration of mode codes
constexpr unsigned short kCapScanWidth = 103;       // range in mm
constexpr unsigned short kCapScanHeight = 104;      // range in mm
constexpr unsigned short kCapOrientation = 105;     // range 0..7

// The smallest scan area side every source accepts.
constexpr double kMinimumAreaMm = 1.0;

// Mode codes of the "ScanMode_Platen" list.
std::uint32_t ModeCode(ScanMode mode);

// What one source of the loaded device offers.
struct SourceCaps {
  Source source = Source::kPlaten;
  std::vector<std::uint32_t> resolutions;  // in the device's order
  std::vector<ScanMode> modes;             // in the device's order; 16-bit ones only with Support_48BPP
  double width_mm = 0.0;                   // the largest scan area
  double height_mm = 0.0;
  std::uint32_t preview_dpi = 0;  // the preview resolution, one of `resolutions`
  // Where the scan area lies on the source (the film unit's frame).
  double left_mm = 0.0;
  double top_mm = 0.0;
};

// What the loaded device offers, read back from its capabilities.
struct DeviceInfo {
  std::string product;
  std::string device_file;
  // The enabled sources, in the order platen, feeder, duplex feeder, film.
  std::vector<SourceCaps> sources;
  // The first source's values (the platen's when there is one).
  std::vector<std::uint32_t> resolutions;
  std::vector<ScanMode> modes;
  double platen_width_mm = 0.0;
  double platen_height_mm = 0.0;

  // The source's capabilities, or null when the device lacks it.
  const SourceCaps* Find(Source source) const;
};

// Short source names ("platen", "adf", "duplex", "film") and what messages
// call them ("platen", "feeder", "duplex feeder", "film unit").
const char* SourceName(Source source);
const char* SourceTitle(Source source);
// The source of a short name; false for an unknown name.
bool SourceFromName(const std::string& name, Source* source);
// "platen, adf" for the device's sources.
std::string SourceNames(const DeviceInfo& device);
// One line of what a source offers: "adf: 100, 150 dpi (preview 100);
// modes bw, gray, color; up to 216.0 x 356.0 mm".
std::string DescribeSource(const SourceCaps& caps);

// A checked request: the device and the page it gives.
struct DeviceSettings {
  std::string product;
  std::string device_file;
  std::uint32_t width_pixels = 0;
  std::uint32_t height_lines = 0;
};

// Initialises both databases (for a device described without a device
// file). False with a message.
bool InitializeDatabases(std::string* error);

// Initialises both databases, loads `device_file` (an .ipm file, absolute
// path) and defines the capabilities. On failure returns false with a
// message.
bool LoadDevice(const std::string& device_file, DeviceInfo* info, std::string* error);

// Defines the capabilities of `settings.source`, checks `settings` with
// SetCurrentCapability against them and gives the page size in pixels. On
// failure returns false with a message naming the capability's own values.
bool CheckSettings(const ScanSettings& settings, const DeviceInfo& info, DeviceSettings* device, std::string* error);

// LoadDevice, then CheckSettings.
bool PrepareDevice(const ScanSettings& settings, const std::string& device_file, DeviceSettings* device,
                   std::string* error);

}  // namespace korval::sim

#endif  // KORVAL_SIM_SIM_DEVICE_H_
