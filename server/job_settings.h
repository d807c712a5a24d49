// SPDX-License-Identifier: MIT
// What a client asks a served scanner to scan, in no protocol's terms: each
// protocol reads its own request document into this. Sizes are in 1/300
// inch, as the served scanner's capabilities give them.
#ifndef KORVAL_SERVER_JOB_SETTINGS_H_
#define KORVAL_SERVER_JOB_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "sim/test_page.h"

namespace korval::server {

enum class JobInput { kPlaten, kFeeder, kCamera };

struct JobRegion {
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // False: the client accepts a region clipped to the input instead of a
  // refusal.
  bool must_honor = true;
};

struct JobSettings {
  JobInput input = JobInput::kPlaten;
  bool duplex = false;                        // both sides, from the feeder
  std::optional<sim::ScanMode> mode;          // unset: colour
  std::optional<std::uint32_t> x_resolution;  // unset: the device's default
  std::optional<std::uint32_t> y_resolution;
  std::optional<JobRegion> region;            // unset: the whole input
  std::string format;                         // MIME type; empty: PNG
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_JOB_SETTINGS_H_
