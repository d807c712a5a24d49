// SPDX-License-Identifier: MIT
#include "sim/sim_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <korval/image_db.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "util/result_text.h"
#include "util/wide_text.h"

namespace korval::sim {

namespace {

struct ModeCodeEntry {
  ScanMode mode;
  std::uint32_t code;
};
constexpr ModeCodeEntry kModeCodes[] = {{ScanMode::kBlackWhite, 0}, {ScanMode::kGray, 1}, {ScanMode::kColor, 2},
                                        {ScanMode::kGray16, 3},     {ScanMode::kColor48, 4}};

const char* ModeNameOfCode(std::uint32_t code) {
  for (const ModeCodeEntry& entry : kModeCodes) {
    if (entry.code == code) return ModeName(entry.mode);
  }
  return "?";
}

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

std::string Failed(const char* what, KULONG code) { return std::string(what) + ": " + util::DescribeResult(code); }

// Reads an unsigned-integer list slot.
bool ReadUintList(unsigned short id, std::vector<unsigned int>* values) {
  values->assign(64, 0);
  int count = 0;
  if (g_ParamDB.GetParam(id, values->data(), static_cast<int>(values->size()), &count) != 0 || count <= 0) {
    values->clear();
    return false;
  }
  values->resize(static_cast<std::size_t>(count));
  return true;
}

std::string JoinNumbers(const std::vector<unsigned int>& values, const char* (*name)(std::uint32_t) = nullptr) {
  std::string text;
  for (unsigned int v : values) {
    if (!text.empty()) text += ", ";
    text += name != nullptr ? name(v) : std::to_string(v);
  }
  return text;
}

// Reads the enumeration's whole list back from the database, so that
// messages and front ends show what the capability really holds.
std::vector<unsigned int> EnumerationValues(unsigned short id) {
  std::vector<unsigned int> values(64), defaults(64);
  int current = 0, count = 0, default_index = 0, default_count = 0;
  if (g_ParamDB.GetCapabilityEnumeration(id, &current, true, values.data(), static_cast<int>(values.size()), &count,
                                         &default_index, defaults.data(), static_cast<int>(defaults.size()),
                                         &default_count) != 0) {
    return {};
  }
  values.resize(static_cast<std::size_t>(std::max(count, 0)));
  return values;
}

// The upper end of a float range capability.
double RangeMaximum(unsigned short id) {
  float current = 0, fallback = 0, low = 0, high = 0, step = 0;
  if (g_ParamDB.GetCapabilityRange(id, &current, true, &fallback, &low, &high, &step) != 0) return 0.0;
  return high;
}

bool DefineEnumeration(unsigned short id, const std::vector<unsigned int>& values, std::string* error) {
  KULONG rc = g_ParamDB.SetCapabilityEnumeration(id, 0, true, values.data(), static_cast<int>(values.size()), 0,
                                                 values.data(), static_cast<int>(values.size()));
  return rc == 0 || Fail(error, Failed("defining a capability failed", rc));
}

std::string FileName(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::uint32_t ModeCode(ScanMode mode) {
  for (const ModeCodeEntry& entry : kModeCodes) {
    if (entry.mode == mode) return entry.code;
  }
  return 0;
}

bool LoadDevice(const std::string& device_file, DeviceInfo* info, std::string* error) {
  KULONG rc = g_ImageDB.Initialize();
  if (rc != 0) return Fail(error, Failed("ImageDB::Initialize", rc));
  rc = g_ParamDB.Initialize();
  if (rc != 0) return Fail(error, Failed("ParamDB::Initialize", rc));

  // The loader finds the IPM file in the folder of the anchor path.
  std::wstring anchor = util::Widen(device_file);
  rc = g_ParamDB.SetParam(kParamDeviceAnchor, anchor.c_str(), static_cast<int>(anchor.size() + 1));
  if (rc != 0) return Fail(error, Failed("setting the device path", rc));
  std::wstring name = util::Widen(FileName(device_file));
  rc = g_ParamDB.SetParametersFromIPM(name.c_str());
  const int cause = errno;  // the system's, when the file could not be read
  if (rc != 0 && rc != PDB_ERR_COPY) {
    return Fail(error, Failed(("loading " + device_file).c_str(), rc) +
                           (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()));
  }
  // PDB_ERR_COPY: some keys were not stored; the set-up goes on with what
  // it needs and says so below if that is missing.
  *info = DeviceInfo();
  info->device_file = device_file;

  wchar_t product[256] = {};
  int product_length = 0;
  if (g_ParamDB.GetParam(kParamProductName, product, 256, &product_length) == 0) info->product = util::Narrow(product);

  std::vector<unsigned int> resolutions, modes;
  if (!ReadUintList(kParamPlatenResolutions, &resolutions)) {
    return Fail(error, "the device specification has no platen resolution list (ResolutionList_Platen)");
  }
  if (!ReadUintList(kParamPlatenScanModes, &modes)) {
    return Fail(error, "the device specification has no platen scan modes (ScanMode_Platen)");
  }
  unsigned int support_48 = 0;
  g_ParamDB.GetParam(kParamSupport48Bpp, &support_48);
  if (support_48 == 0) {
    modes.erase(std::remove_if(modes.begin(), modes.end(), [](unsigned int m) { return m >= 3; }), modes.end());
  }
  float size_mm[2] = {216.0f, 356.0f};
  int size_count = 0;
  g_ParamDB.GetParam(kParamPlatenScanSize, size_mm, 2, &size_count);

  // Capabilities, as a user interface would offer them.
  if (!DefineEnumeration(kCapResolution, resolutions, error) || !DefineEnumeration(kCapScanMode, modes, error)) {
    return false;
  }
  auto [lowest, highest] = std::minmax_element(resolutions.begin(), resolutions.end());
  rc = g_ParamDB.SetCapabilityRange(kCapResolutionSpan, *lowest, true, *lowest, *lowest, *highest, 1u);
  if (rc == 0) rc = g_ParamDB.SetCapabilityRange(kCapScanWidth, size_mm[0], true, size_mm[0], 1.0f, size_mm[0], 0.1f);
  if (rc == 0) rc = g_ParamDB.SetCapabilityRange(kCapScanHeight, size_mm[1], true, size_mm[1], 1.0f, size_mm[1], 0.1f);
  if (rc == 0) rc = g_ParamDB.SetCapabilityRange(kCapOrientation, 0, true, 0, 0, 7, 1);
  if (rc != 0) return Fail(error, Failed("defining a capability failed", rc));

  for (unsigned int dpi : EnumerationValues(kCapResolution)) info->resolutions.push_back(dpi);
  for (unsigned int code : EnumerationValues(kCapScanMode)) {
    for (const ModeCodeEntry& entry : kModeCodes) {
      if (entry.code == code) info->modes.push_back(entry.mode);
    }
  }
  info->platen_width_mm = RangeMaximum(kCapScanWidth);
  info->platen_height_mm = RangeMaximum(kCapScanHeight);
  return true;
}

bool CheckSettings(const ScanSettings& settings, const DeviceInfo& info, DeviceSettings* device, std::string* error) {
  // The requested settings, checked by the capabilities themselves.
  if (g_ParamDB.SetCurrentCapability(kCapResolution, static_cast<unsigned int>(settings.dpi)) != 0) {
    return Fail(error, "the device does not offer " + std::to_string(settings.dpi) +
                           " dpi; its platen resolutions are " + JoinNumbers(EnumerationValues(kCapResolution)));
  }
  if (g_ParamDB.SetCurrentCapability(kCapScanMode, static_cast<unsigned int>(ModeCode(settings.mode))) != 0) {
    return Fail(error, std::string("the device does not offer mode ") + ModeName(settings.mode) + "; its modes are " +
                           JoinNumbers(EnumerationValues(kCapScanMode), ModeNameOfCode));
  }
  if (g_ParamDB.SetCurrentCapability(kCapScanWidth, static_cast<float>(settings.width_mm)) != 0 ||
      g_ParamDB.SetCurrentCapability(kCapScanHeight, static_cast<float>(settings.height_mm)) != 0) {
    char limit[96];
    std::snprintf(limit, sizeof limit, "the page does not fit the platen of %.1f x %.1f mm", info.platen_width_mm,
                  info.platen_height_mm);
    return Fail(error, limit);
  }
  if (g_ParamDB.SetCurrentCapability(kCapOrientation, static_cast<int>(settings.orientation)) != 0) {
    return Fail(error, "orientation must be 0..7");
  }

  device->product = info.product;
  device->device_file = info.device_file;
  device->width_pixels = PixelsOf(settings.width_mm, settings.dpi);
  device->height_lines = PixelsOf(settings.height_mm, settings.dpi);
  if (device->width_pixels == 0 || device->height_lines == 0) return Fail(error, "the page is smaller than one pixel");
  return true;
}

bool PrepareDevice(const ScanSettings& settings, const std::string& device_file, DeviceSettings* device,
                   std::string* error) {
  DeviceInfo info;
  return LoadDevice(device_file, &info, error) && CheckSettings(settings, info, device, error);
}

}  // namespace korval::sim
