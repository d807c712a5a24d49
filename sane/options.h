// SPDX-License-Identifier: MIT
// The options of a korval device, built from the capabilities of its
// sources: the source (Flatbed, ADF, ADF Duplex, Transparency Adapter, as
// the device offers them) with the feeder's page count, and for the chosen
// source its resolutions, modes and bit depths, preview, and the scan area.
// Choosing another source changes the other options' constraints (and
// moves their values into them), with SANE_INFO_RELOAD_OPTIONS. The
// options translate into one sim::ScanSettings.
//
// Used from the front end's thread only.
#ifndef KORVAL_SANE_OPTIONS_H_
#define KORVAL_SANE_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include <sane/sane.h>

#include "sim/page_source.h"
#include "sim/scan_settings.h"
#include "sim/sim_device.h"

namespace korval::sane {

enum OptionIndex : SANE_Int {
  kOptionCount,
  kGroupStandard,
  kOptionMode,
  kOptionDepth,
  kOptionResolution,
  kOptionPreview,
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
  // The paper the scans read: with a stack of its own (the user's
  // documents) the stack, not page-count, decides how many sheets a feeder
  // batch takes, and page-count is inactive. Null: the simulated feeder.
  // Kept, not owned.
  void SetPaper(const sim::PageSource* paper);
  // The scan the options ask for, its page count from sim::JobPages: one
  // page from the platen or the film unit, the page count from the feeder
  // (twice as many pages in duplex: front and back of each sheet), or the
  // whole stack.
  sim::ScanSettings Settings() const;
  // The parameters the settings will give, before a scan starts.
  SANE_Parameters Estimate() const;

 private:
  void UpdateActivity();
  const sim::PageSource* paper_ = nullptr;
  SANE_Status SetValue(SANE_Int index, void* value, SANE_Int* info);
  // Gives the options the constraints of the chosen source and moves
  // their values into them.
  void ApplySource();
  const sim::SourceCaps& Chosen() const;

  std::vector<sim::SourceCaps> sources_caps_;  // in the order of sources_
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
