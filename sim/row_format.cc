// SPDX-License-Identifier: MIT
#include "sim/row_format.h"

#include <cstring>

#include "sim/page_reader.h"

namespace korval::sim {

void ConvertRows(const XFER_IMAGE_PROPERTY& property, const RowFormat& format, const unsigned char* in,
                 unsigned char* out, std::uint32_t count) {
  const std::size_t row_bytes = PackedRowBytes(property);
  const std::uint32_t bytes_per_sample = property.BitsPerSample == 16 ? 2 : 1;
  const bool swap = property.SamplesPerPixel == 3 && property.SwapSamples != 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    const unsigned char* row = in + static_cast<std::size_t>(r) * row_bytes;
    unsigned char* to_row = out + static_cast<std::size_t>(r) * row_bytes;
    if (property.BitsPerSample == 1) {
      // Stored 1 = white.
      for (std::size_t i = 0; i < row_bytes; ++i) {
        to_row[i] = format.one_is_black ? static_cast<unsigned char>(~row[i]) : row[i];
      }
      std::uint32_t tail = property.Width % 8;
      if (tail != 0 && row_bytes != 0) to_row[row_bytes - 1] &= static_cast<unsigned char>(0xFF << (8 - tail));
      continue;
    }
    const std::uint32_t pixel_bytes = bytes_per_sample * property.SamplesPerPixel;
    for (std::uint32_t x = 0; x < property.Width; ++x) {
      for (std::uint32_t s = 0; s < property.SamplesPerPixel; ++s) {
        std::uint32_t from = swap ? property.SamplesPerPixel - 1 - s : s;
        const unsigned char* sample = row + x * pixel_bytes + from * bytes_per_sample;
        unsigned char* to = to_row + x * pixel_bytes + s * bytes_per_sample;
        if (bytes_per_sample == 1) {
          to[0] = sample[0];
        } else if (format.sample_order == SampleOrder::kBigEndian) {
          to[0] = sample[1];
          to[1] = sample[0];
        } else {
          auto value = static_cast<std::uint16_t>(sample[0] | sample[1] << 8);
          std::memcpy(to, &value, 2);
        }
      }
    }
  }
}

}  // namespace korval::sim
