// SPDX-License-Identifier: MIT
// A SANE device's options in the library's terms: its sources, modes,
// resolutions and scan area become the sim::DeviceInfo every front end
// checks a scan against, and a checked scan becomes option values again.
//
// Translated: `source` as a string list (flatbed, feeder, duplex feeder,
// film by their usual names); `mode` as a string list (lineart, grey,
// colour by their usual names) with `depth` as a word list or range of 1,
// 8 and 16; `resolution` (or `x-resolution` and `y-resolution`) as an int
// or fixed word list or range (a range is offered at the usual steps it
// holds); `tl-x`, `tl-y`, `br-x`, `br-y` as int or fixed ranges in mm, or
// in pixels (then counted at the highest resolution). A device without a
// scan area, a resolution or a mode the library can carry is refused.
#ifndef KORVAL_SANE_SOURCE_SANE_OPTIONS_H_
#define KORVAL_SANE_SOURCE_SANE_OPTIONS_H_

#include <sane/sane.h>

#include <string>
#include <vector>

#include "sim/scan_settings.h"
#include "sim/sim_device.h"

namespace korval::sane_source {

// How one of the library's modes is set on the device.
struct ModeChoice {
  sim::ScanMode mode = sim::ScanMode::kColor;
  std::string mode_value;  // the `mode` option's string; empty: no such option
  int depth = 0;           // the `depth` option's value; 0: left alone
};

// How one source is chosen on the device and what it scans.
struct SourceChoice {
  sim::Source source = sim::Source::kPlaten;
  std::string source_value;  // the `source` option's string; empty: no such option
  std::vector<ModeChoice> modes;
  // Whether the area options count pixels at `pixel_dpi` instead of mm.
  bool area_in_pixels = false;
  double pixel_dpi = 0.0;
  double left_origin = 0.0;  // the lowest tl-x and tl-y, in the option's unit
  double top_origin = 0.0;
};

struct DeviceOffer {
  sim::DeviceInfo info;
  std::vector<SourceChoice> sources;  // in the order of info.sources
  // Option values the library cannot carry, for the operator ("source
  // 'Slide' is not a source eSCL knows").
  std::vector<std::string> skipped;

  const SourceChoice* Find(sim::Source source) const;
};

// Reads the options of the open device `handle` (called `title`). False
// with `*error` when the device offers nothing the library can scan.
bool DescribeDevice(SANE_Handle handle, const std::string& title, DeviceOffer* offer, std::string* error);

// Sets the device's options for `settings` (checked against `offer`).
// False with `*error` naming the option the device refused.
bool ApplySettings(SANE_Handle handle, const DeviceOffer& offer, const sim::ScanSettings& settings,
                   std::string* error);

// Sets the option called `name` from `value` as a user writes it (a
// number, yes/no, a string, or nothing for a button). False with `*error`.
bool SetNamedOption(SANE_Handle handle, const std::string& name, const std::string& value, std::string* error);

// Applies "NAME=VALUE,NAME=VALUE" in order. False with `*error`.
bool SetOptionList(SANE_Handle handle, const std::string& list, std::string* error);

}  // namespace korval::sane_source

#endif  // KORVAL_SANE_SOURCE_SANE_OPTIONS_H_
