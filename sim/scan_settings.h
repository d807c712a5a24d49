// SPDX-License-Identifier: MIT
// What one simulated scan is asked for: the settings every front end (the
// korval tool, the SANE backend, a network server) fills in from its own
// options before it checks them against the device and starts scanning.
#ifndef KORVAL_SIM_SCAN_SETTINGS_H_
#define KORVAL_SIM_SCAN_SETTINGS_H_

#include <cstdint>
#include <string>

#include "sim/test_page.h"

namespace korval::sim {

enum class Storage { kMemory, kSegments };

// Where the paper lies: on the platen, in the feeder (one side a sheet, or
// front and back of each sheet as two pages), or in the film unit.
enum class Source { kPlaten, kFeeder, kDuplex, kFilm };

// Whether pages of `source` are taken sheet by sheet from the feeder.
inline bool FromFeeder(Source source) { return source == Source::kFeeder || source == Source::kDuplex; }

struct ScanSettings {
  std::uint32_t pages = 3;
  std::uint32_t dpi = 100;
  ScanMode mode = ScanMode::kColor;
  // Page size in millimetres.
  double width_mm = 210.0;
  double height_mm = 297.0;
  std::uint32_t orientation = 0;
  Source source = Source::kPlaten;
  // The scan area's top-left corner on the source, in millimetres.
  double left_mm = 0.0;
  double top_mm = 0.0;
  // The page in pixels when a front end has it exactly (an eSCL region in
  // 1/300 inch); 0: from the size in millimetres.
  std::uint32_t width_pixels = 0;
  std::uint32_t height_lines = 0;
  Storage storage = Storage::kMemory;
  // The transfer images' delivery mode (0..255): 0 waits for memory and
  // keeps blue, green, red samples; 2 keeps red, green, blue.
  std::uint32_t delivery_mode = 0;
  // Lines per batch written by the scanning thread.
  std::uint32_t batch_lines = 64;
  // Folder of segment files; empty: $TMPDIR, else /tmp.
  std::string temp_folder;
  // 0..255: page 1 is also written into this ring (for a core image);
  // -1: no ring.
  int core_ring = -1;
};

// Pixels (or lines) of `mm` millimetres at `dpi`, rounded to the nearest.
std::uint32_t PixelsOf(double mm, std::uint32_t dpi);

// Short mode names ("bw", "gray", "gray16", "color", "color48").
const char* ModeName(ScanMode mode);
// The mode of a short name; false for an unknown name.
bool ModeFromName(const std::string& name, ScanMode* mode);

}  // namespace korval::sim

#endif  // KORVAL_SIM_SCAN_SETTINGS_H_
