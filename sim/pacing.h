// SPDX-License-Identifier: MIT
// How long a real scanner takes: a warm-up before a job's first line, then
// a time per scan line derived from a speed in pages per minute at a
// reference resolution, growing with the resolution and with colour. Off
// by default, so tests and the demo run as fast as the machine allows.
//
// Written as front ends take it: "30ppm" (at 300 dpi, grey, A4 length),
// optionally with a reference resolution and a warm-up: "30ppm@300,warmup=2s".
#ifndef KORVAL_SIM_PACING_H_
#define KORVAL_SIM_PACING_H_

#include <cstdint>
#include <string>

#include "sim/test_page.h"

namespace korval::sim {

struct Pacing {
  double pages_per_minute = 0.0;       // 0: pacing off
  std::uint32_t reference_dpi = 300;   // the resolution the speed is given at
  std::uint32_t warm_up_ms = 0;        // before a job's first line
  // A line at twice the resolution takes 2^resolution_exponent as long.
  // At 0 every line takes the same time, so a page's time grows with its
  // line count; a carriage that slows for finer steps has more.
  double resolution_exponent = 0.0;
  double colour_factor = 1.5;          // colour lines against grey ones
  // Length of the reference page the speed is measured on.
  double reference_length_mm = 297.0;

  bool on() const { return pages_per_minute > 0.0; }
};

// Parses the written form above. False with a message otherwise.
bool ParsePacing(const std::string& text, Pacing* pacing, std::string* error);

// Nanoseconds one scan line takes at `dpi` in `mode`; 0 when pacing is off.
std::uint64_t LineNanoseconds(const Pacing& pacing, std::uint32_t dpi, ScanMode mode);

}  // namespace korval::sim

#endif  // KORVAL_SIM_PACING_H_
