// Device set-up for `korval scan`, done the way a driver does it: load the
// model's device specification into g_ParamDB, define the capabilities the
// user interface offers from what was loaded, and check the requested
// settings against them.
#ifndef KORVAL_TOOLS_KORVAL_SCAN_DEVICE_H_
#define KORVAL_TOOLS_KORVAL_SCAN_DEVICE_H_

#include <cstdint>
#include <string>

#include "tools/korval/scan_options.h"

namespace korval::tool {

// Slots of the device specification that the demo reads.
constexpr unsigned short kParamProductName = 0;
constexpr unsigned short kParamSupport48Bpp = 13;
constexpr unsigned short kParamPlatenResolutions = 14;
constexpr unsigned short kParamPlatenScanSize = 16;  // width, height in mm
constexpr unsigned short kParamPlatenScanModes = 17;
constexpr unsigned short kParamDeviceAnchor = 55;  // path beside the IPM file

// Capabilities the demo defines from them (host-owned slots).
constexpr unsigned short kCapResolution = 100;      // enumeration of the platen resolutions
constexpr unsigned short kCapResolutionSpan = 101;  // range from the lowest to the highest
constexpr unsigned short kCapScanMode = 102;        // enumeration of mode codes
constexpr unsigned short kCapScanWidth = 103;       // range in mm
constexpr unsigned short kCapScanHeight = 104;      // range in mm
constexpr unsigned short kCapOrientation = 105;     // range 0..7

// Mode codes of the "ScanMode_Platen" list.
std::uint32_t ModeCode(ScanMode mode);

struct DeviceSettings {
  std::string product;
  std::string device_file;
  std::uint32_t width_pixels = 0;
  std::uint32_t height_lines = 0;
};

// Initialises both databases, loads `device_file` (an .ipm file), defines
// the capabilities and checks `options` against them. On failure returns
// false with a message naming the capability's own values.
bool PrepareDevice(const ScanOptions& options, const std::string& device_file, DeviceSettings* settings,
                   std::string* error);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SCAN_DEVICE_H_
