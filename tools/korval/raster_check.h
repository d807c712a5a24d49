// SPDX-License-Identifier: MIT
// What every encoder checks before it writes a header.
#ifndef KORVAL_TOOLS_KORVAL_RASTER_CHECK_H_
#define KORVAL_TOOLS_KORVAL_RASTER_CHECK_H_

#include <string>

#include "tools/korval/image_encoder.h"

namespace korval::tool {

// Empty when `format` is a raster the encoders understand (see
// RasterFormat), otherwise why not.
std::string CheckRaster(const RasterFormat& format);

// Counts the rows an encoder was given against the height it announced.
class RowTally {
 public:
  void Start(std::uint32_t height) {
    height_ = height;
    done_ = 0;
  }
  // False when `count` more rows would pass the height.
  bool Take(std::uint32_t count) {
    if (count > height_ - done_) return false;
    done_ += count;
    return true;
  }
  bool Complete() const { return done_ == height_; }

 private:
  std::uint32_t height_ = 0;
  std::uint32_t done_ = 0;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_RASTER_CHECK_H_
