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

std::uint32_t XferWritePlan::steps() const {
  if (!fits_ || line_count_ == 0) return 0;
  return rule_.transposed ? height_ : line_count_;
}

XferRun XferWritePlan::Step(std::uint32_t step) const {
  XferRun run;
  run.column_step = rule_.mirror_columns ? -1 : 1;
  if (!rule_.transposed) {
    // One scan line per run, in increasing picture row.
    std::uint32_t line = rule_.flip_rows ? line_count_ - 1 - step : step;
    std::uint32_t y = first_line_ + line;
    run.row = rule_.flip_rows ? height_ - 1 - y : y;
    run.count = width_;
    run.first_line = line;
    run.first_pixel = 0;
    run.along_lines = false;
    run.first_column = rule_.mirror_columns ? width_ - 1 : 0;
  } else {
    // Pixel x = step of every batch line fills one picture row.
    run.row = rule_.flip_rows ? height_ - 1 - step : step;
    run.count = line_count_;
    run.first_line = 0;
    run.first_pixel = step;
    run.along_lines = true;
    run.first_column = rule_.mirror_columns ? width_ - 1 - first_line_ : first_line_;
  }
  return run;
}

}  // namespace korval
