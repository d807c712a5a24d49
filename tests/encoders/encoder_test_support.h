// SPDX-License-Identifier: MIT
// What the encoder tests share: a sink in memory that can be made to fail,
// and the rows of a test picture.
#ifndef KORVAL_TESTS_ENCODERS_ENCODER_TEST_SUPPORT_H_
#define KORVAL_TESTS_ENCODERS_ENCODER_TEST_SUPPORT_H_

#include <cstdint>
#include <string>

#include "encoders/image_encoder.h"

namespace korval::tool {

class MemorySink : public encoders::ByteSink {
 public:
  // Fails the write that would pass `limit` bytes.
  explicit MemorySink(std::size_t limit = SIZE_MAX) : limit_(limit) {}
  bool Write(const void* bytes, std::size_t count) override {
    if (count > limit_ - data.size()) return false;
    data.append(static_cast<const char*>(bytes), count);
    return true;
  }
  std::string data;

 private:
  std::size_t limit_;
};

// Rows of a picture with smooth ramps (kind to JPEG), a dark block (an
// edge), and for 16 bits low bytes that differ from the high bytes, so a
// reader or writer that drops or swaps a byte shows.
inline std::string Picture(const encoders::RasterFormat& f) {
  const std::size_t row_bytes = encoders::RasterRowBytes(f);
  std::string rows(row_bytes * f.height, '\0');
  for (std::uint32_t y = 0; y < f.height; ++y) {
    auto* row = reinterpret_cast<unsigned char*>(&rows[y * row_bytes]);
    for (std::uint32_t x = 0; x < f.width; ++x) {
      bool block = x > f.width / 4 && x < f.width / 2 && y > f.height / 4 && y < f.height / 2;
      for (std::uint32_t c = 0; c < f.channels; ++c) {
        std::uint32_t level = block ? 20 : 60 + (x * 150 / f.width + y * 40 / f.height + c * 30) % 190;
        std::size_t i = static_cast<std::size_t>(x) * f.channels + c;
        if (f.bits_per_sample == 1) {
          if ((x * 7 + y * 3) % 5 < 2 && !block) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        } else if (f.bits_per_sample == 8) {
          row[i] = static_cast<unsigned char>(level);
        } else {
          std::uint32_t sample = level << 8 | ((x * 37 + y * 11 + c * 101) & 0xFF);
          row[2 * i] = static_cast<unsigned char>(sample);
          row[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
        }
      }
    }
  }
  return rows;
}

}  // namespace korval::tool

#endif  // KORVAL_TESTS_ENCODERS_ENCODER_TEST_SUPPORT_H_
