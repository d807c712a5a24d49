// SPDX-License-Identifier: MIT
// The built-in example device and the small job the scanning thread's
// tests run on it.
#ifndef KORVAL_TESTS_SIM_SMALL_SCAN_H_
#define KORVAL_TESTS_SIM_SMALL_SCAN_H_

#include <cstdint>
#include <string>

#include "sim/embedded_device.h"
#include "sim/sim_device.h"

namespace korval::sim {

// Writes the example device's file through `embedded` and loads it into
// `device`; false with `*error` set when either step fails.
inline bool LoadExampleDevice(EmbeddedDevice* embedded, DeviceInfo* device, std::string* error) {
  std::string path;
  return embedded->Materialise(&path, error) && LoadDevice(path, device, error);
}

// `pages` pages of 60 x 40 mm at 75 dpi in `mode`, delivered red, green,
// blue as rendered, in batches of seven lines.
inline ScanSettings SmallScan(ScanMode mode, std::uint32_t pages) {
  ScanSettings settings;
  settings.pages = pages;
  settings.dpi = 75;
  settings.mode = mode;
  settings.width_mm = 60;
  settings.height_mm = 40;
  settings.delivery_mode = 2;
  settings.batch_lines = 7;
  return settings;
}

}  // namespace korval::sim

#endif  // KORVAL_TESTS_SIM_SMALL_SCAN_H_
