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
constexpr unsigned short kParamSupport48Bpp = param::kSupport48Bpp;
constexpr unsigned short kParamPlatenResolutions = param::kResolutionListPlaten;
constexpr unsigned short kParamPlatenScanSize = param::kScanSizePlaten;  // width, height in mm
constexpr unsigned short kParamPlatenScanModes = param::kScanModePlaten;
constexpr unsigned short kParamDeviceAnchor = param::kDeviceFileAnchor;  // path beside the IPM file

// Capabilities defined from them (host-owned slots).
constexpr unsigned short kCapResolution = 100;      // enumeration of the platen resolutions
constexpr unsigned short kCapResolutionSpan = 101;  // range from the lowest to the highest
constexpr unsigned short kCapScanMode = 102;        // enumeration of mode codes
constexpr unsigned short kCapScanWidth = 103;       // range in mm
constexpr unsigned short kCapScanHeight = 104;      // range in mm
constexpr unsigned short kCapOrientation = 105;     // range 0..7

// Mode codes of the "ScanMode_Platen" list.
std::uint32_t ModeCode(ScanMode mode);

// What the loaded device offers, read back from its capabilities.
struct DeviceInfo {
  std::string product;
  std::string device_file;
  std::vector<std::uint32_t> resolutions;  // in the device's order
  std::vector<ScanMode> modes;             // in the device's order
  double platen_width_mm = 0.0;
  double platen_height_mm = 0.0;
};

// A checked request: the device and the page it gives.
struct DeviceSettings {
  std::string product;
  std::string device_file;
  std::uint32_t width_pixels = 0;
  std::uint32_t height_lines = 0;
};

// Initialises both databases, loads `device_file` (an .ipm file, absolute
// path) and defines the capabilities. On failure returns false with a
// message.
bool LoadDevice(const std::string& device_file, DeviceInfo* info, std::string* error);

// Checks `settings` with SetCurrentCapability against the loaded device and
// gives the page size in pixels. On failure returns false with a message
// naming the capability's own values.
bool CheckSettings(const ScanSettings& settings, const DeviceInfo& info, DeviceSettings* device, std::string* error);

// LoadDevice, then CheckSettings.
bool PrepareDevice(const ScanSettings& settings, const std::string& device_file, DeviceSettings* device,
                   std::string* error);

}  // namespace korval::sim

#endif  // KORVAL_SIM_SIM_DEVICE_H_
