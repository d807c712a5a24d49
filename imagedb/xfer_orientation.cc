// SPDX-License-Identifier: MIT
#include "imagedb/xfer_orientation.h"

namespace korval {

namespace {

// Indexed by orientation code.
constexpr OrientationRule kOrientationRules[8] = {
    {false, false, false},  // 0 as scanned
    {false, true, false},   // 1 mirrored left to right
    {false, false, true},   // 2 flipped top to bottom
    {false, true, true},    // 3 half a turn
    {true, false, true},    // 4 quarter turn counter-clockwise
    {true, true, true},     // 5 mirrored about the anti-diagonal
    {true, true, false},    // 6 quarter turn clockwise
    {true, false, false},   // 7 mirrored about the main diagonal
};

}  // namespace

OrientationRule OrientationRuleOf(std::uint32_t orientation) { return kOrientationRules[orientation & 7]; }

XferWritePlan::XferWritePlan(std::uint32_t orientation, std::uint32_t width, std::uint32_t height,
                             std::uint32_t first_line, std::uint32_t line_count)
    : rule_(OrientationRuleOf(orientation)),
      width_(width),
      height_(height),
      first_line_(first_line),
      line_count_(line_count) {
  std::uint64_t scan_lines = rule_.transposed ? width : height;
  fits_ = orientation < 8 && width > 0 && height > 0 &&
          static_cast<std::uint64_t>(first_line) + line_count <= scan_lines;
}

}  // namespace korval
