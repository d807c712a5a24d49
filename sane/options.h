// SPDX-License-Identifier: MIT
// The options of the korval:sim device, built from the capabilities the
// simulated scanner defined: resolution, mode and bit depth, source with
// the feeder's page count, the scan area on the platen, and the
// orientation code. They translate into one sim::ScanSettings.
//
// Used from the front end's thread only.
#ifndef KORVAL_SANE_OPTIONS_H_
#define KORVAL_SANE_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include <sane/sane.h>

#include "sim/scan_settings.h"
#include "sim/sim_device.h"

namespace korval::sane {

enum OptionIndex : SANE_Int {
  kOptionCount,
  kGroupStandard,
  kOptionMode,
  kOptionDepth,
  kOptionResolution,
  kOptionSource,
  kOptionPageCount,
  kGroupGeometry,
  kOptionTopLeftX,
  kOptionTopLeftY,
  kOptionBottomRightX,
  kOptionBottomRightY,
  kGroupAdvanced,
  kOptionOrientation,
  kOptionTotal
};

// The most pages the simulated feeder holds.
constexpr SANE_Int kMaxFeederPages = 100;

class OptionSet {
 public:
  explicit OptionSet(const sim::DeviceInfo& device);
  OptionSet(const OptionSet&) = delete;
  OptionSet& operator=(const OptionSet&) = delete;

  // Null for an index outside the list.
  const SANE_Option_Descriptor* Descriptor(SANE_Int index) const;
  // sane_control_option for one option.
  SANE_Status Control(SANE_Int index, SANE_Action action, void* value, SANE_Int* info);

  bool FromFeeder() const;
  // The scan the options ask for: one page from the platen, or the page
  // count from the feeder.
  sim::ScanSettings Settings() const;
  // The parameters the settings will give, before a scan starts.
  SANE_Parameters Estimate() const;

 private:
  void UpdateActivity();
  SANE_Status SetValue(SANE_Int index, void* value, SANE_Int* info);

  std::vector<SANE_String_Const> modes_;
  std::vector<SANE_String_Const> sources_;
  std::vector<SANE_Word> depths_;
  std::vector<SANE_Word> resolutions_;
  SANE_Range page_range_{};
  SANE_Range x_range_{};
  SANE_Range y_range_{};
  SANE_Range orientation_range_{};
  SANE_Option_Descriptor descriptors_[kOptionTotal] = {};
  SANE_Word words_[kOptionTotal] = {};
  std::string mode_;
  std::string source_;
};

}  // namespace korval::sane

#endif  // KORVAL_SANE_OPTIONS_H_
