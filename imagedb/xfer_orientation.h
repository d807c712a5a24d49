// SPDX-License-Identifier: MIT
// Where scan lines go in a transfer image: the eight orientation codes as
// one table, and the walk that cuts a batch of scan lines into runs, each
// a row of the picture filled along its columns.
//
// Pure and thread-free; the image applies each run under its own lock.
#ifndef KORVAL_IMAGEDB_XFER_ORIENTATION_H_
#define KORVAL_IMAGEDB_XFER_ORIENTATION_H_

#include <cstdint>

namespace korval {

// Source pixel x of scan line y lands in column c and row r of the picture
// (rows from the top), W and H being the stored width and height:
//   not transposed: c = mirror ? W-1-x : x,  r = flip ? H-1-y : y
//   transposed:     c = mirror ? W-1-y : y,  r = flip ? H-1-x : x
struct OrientationRule {
  bool transposed;
  bool mirror_columns;
  bool flip_rows;
};

// The rule of orientation code 0 to 7 (as scanned, mirrored, flipped, half
// turn, quarter turn counter-clockwise, anti-diagonal, quarter turn
// clockwise, main diagonal).
OrientationRule OrientationRuleOf(std::uint32_t orientation);

// One step of a write: `count` source pixels into picture row `row`,
// starting at column `first_column` and moving by `column_step` (+1 or -1).
// The source pixels start at pixel `first_pixel` of batch line
// `first_line` and then advance to the next pixel of that line
// (`along_lines` false) or to the same pixel of the next batch line
// (`along_lines` true).
struct XferRun {
  std::uint32_t row = 0;
  std::uint32_t count = 0;
  std::uint32_t first_line = 0;
  std::uint32_t first_pixel = 0;
  bool along_lines = false;
  std::uint32_t first_column = 0;
  int column_step = 1;
};

// The runs that write scan lines `first_line` up to `first_line` +
// `line_count` - 1 into an image of stored size `width` x `height`.
// Untransposed codes take one run per scan line in increasing picture row;
// transposed codes one run per picture row, each taking the same pixel of
// every line of the batch.
class XferWritePlan {
 public:
  XferWritePlan(std::uint32_t orientation, std::uint32_t width, std::uint32_t height, std::uint32_t first_line,
                std::uint32_t line_count);

  // The batch lies within the scan (and the image is not empty).
  bool fits() const { return fits_; }
  // Runs to apply; 0 when the batch does not fit or is empty.
  std::uint32_t steps() const;
  // Run `step` (below steps()).
  XferRun Step(std::uint32_t step) const;

 private:
  OrientationRule rule_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t first_line_;
  std::uint32_t line_count_;
  bool fits_;
};

// Inline: the image asks for every run of a batch.
inline std::uint32_t XferWritePlan::steps() const {
  if (!fits_ || line_count_ == 0) return 0;
  return rule_.transposed ? height_ : line_count_;
}

inline XferRun XferWritePlan::Step(std::uint32_t step) const {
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

#endif  // KORVAL_IMAGEDB_XFER_ORIENTATION_H_
