// SPDX-License-Identifier: MIT
#include "xfer/picture_model.h"

namespace korval::testing {

PictureModel::PictureModel(PixelFormat format, std::uint32_t pixels, std::uint32_t lines)
    : format_(format), pixels_(pixels), lines_(lines) {}

std::uint32_t PictureModel::Sample(std::uint32_t x, std::uint32_t y, std::uint32_t channel) const {
  if (format_.bits_per_sample == 1) return (x * 3 + y * 5 + x * y) % 7 < 3 ? 1 : 0;
  std::uint32_t base = (x * 37 + y * 11 + channel * 71 + x * y + 3) & 0xFF;
  if (format_.bits_per_sample == 8) return base;
  return (base << 8) | ((x * 5 + y * 13 + channel) & 0xFF);
}

std::uint32_t PictureModel::LineBytes() const {
  return (pixels_ * format_.bits_per_sample * format_.samples_per_pixel + 7) / 8;
}

std::vector<unsigned char> PictureModel::ScanLines(std::uint32_t first, std::uint32_t count,
                                                   std::uint32_t pitch) const {
  std::vector<unsigned char> out(static_cast<std::size_t>(pitch) * count, 0xEE);  // filler between lines
  for (std::uint32_t j = 0; j < count; ++j) {
    unsigned char* line = out.data() + static_cast<std::size_t>(j) * pitch;
    std::uint32_t y = first + j;
    if (format_.bits_per_sample == 1) {
      for (std::uint32_t b = 0; b < LineBytes(); ++b) line[b] = 0;
      for (std::uint32_t x = 0; x < pixels_; ++x) {
        if (Sample(x, y, 0)) line[x / 8] = static_cast<unsigned char>(line[x / 8] | (0x80 >> (x % 8)));
      }
      continue;
    }
    std::size_t at = 0;
    for (std::uint32_t x = 0; x < pixels_; ++x) {
      for (std::uint32_t c = 0; c < format_.samples_per_pixel; ++c) {
        std::uint32_t v = Sample(x, y, c);
        if (format_.bits_per_sample == 8) {
          line[at++] = static_cast<unsigned char>(v);
        } else {  // as the caller supplies them: low byte first here
          line[at++] = static_cast<unsigned char>(v);
          line[at++] = static_cast<unsigned char>(v >> 8);
        }
      }
    }
  }
  return out;
}

std::uint32_t PictureModel::StoredWidth(std::uint32_t orientation) const {
  return orientation >= 4 ? lines_ : pixels_;
}

std::uint32_t PictureModel::StoredHeight(std::uint32_t orientation) const {
  return orientation >= 4 ? pixels_ : lines_;
}

std::uint32_t PictureModel::Stride(std::uint32_t orientation) const {
  std::uint32_t bits = StoredWidth(orientation) * format_.bits_per_sample * format_.samples_per_pixel;
  return ((bits + 7) / 8 + 3) / 4 * 4;
}

void PictureModel::Place(std::uint32_t orientation, std::uint32_t x, std::uint32_t y, std::uint32_t* column,
                         std::uint32_t* row) const {
  const std::uint32_t w = StoredWidth(orientation);
  const std::uint32_t h = StoredHeight(orientation);
  switch (orientation) {
    case 0: *column = x; *row = y; break;
    case 1: *column = w - 1 - x; *row = y; break;
    case 2: *column = x; *row = h - 1 - y; break;
    case 3: *column = w - 1 - x; *row = h - 1 - y; break;
    case 4: *column = y; *row = h - 1 - x; break;
    case 5: *column = w - 1 - y; *row = h - 1 - x; break;
    case 6: *column = w - 1 - y; *row = x; break;
    default: *column = y; *row = x; break;
  }
}

std::vector<unsigned char> PictureModel::StoredRows(std::uint32_t orientation, bool swap) const {
  const std::uint32_t h = StoredHeight(orientation);
  const std::uint32_t stride = Stride(orientation);
  const std::uint32_t samples = format_.samples_per_pixel;
  const std::uint32_t sample_bytes = format_.bits_per_sample / 8;
  std::vector<unsigned char> out(static_cast<std::size_t>(stride) * h, 0);
  for (std::uint32_t y = 0; y < lines_; ++y) {
    for (std::uint32_t x = 0; x < pixels_; ++x) {
      std::uint32_t column = 0;
      std::uint32_t row = 0;
      Place(orientation, x, y, &column, &row);
      unsigned char* stored = out.data() + static_cast<std::size_t>(h - 1 - row) * stride;
      if (format_.bits_per_sample == 1) {
        if (Sample(x, y, 0)) {
          stored[column / 8] = static_cast<unsigned char>(stored[column / 8] | (0x80 >> (column % 8)));
        }
        continue;
      }
      for (std::uint32_t c = 0; c < samples; ++c) {
        std::uint32_t from = (swap && samples == 3) ? 2 - c : c;
        std::uint32_t v = Sample(x, y, from);
        unsigned char* at = stored + (column * samples + c) * sample_bytes;
        at[0] = static_cast<unsigned char>(v);
        if (sample_bytes == 2) at[1] = static_cast<unsigned char>(v >> 8);
      }
    }
  }
  return out;
}

std::vector<unsigned char> PictureModel::ReaderRgb(std::uint32_t orientation, bool swap) const {
  const std::uint32_t w = StoredWidth(orientation);
  const std::uint32_t h = StoredHeight(orientation);
  std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * 3, 0);
  for (std::uint32_t y = 0; y < lines_; ++y) {
    for (std::uint32_t x = 0; x < pixels_; ++x) {
      std::uint32_t column = 0;
      std::uint32_t row = 0;
      Place(orientation, x, y, &column, &row);
      unsigned char* rgb = out.data() + (static_cast<std::size_t>(row) * w + column) * 3;
      for (std::uint32_t c = 0; c < 3; ++c) {
        std::uint32_t v;
        if (format_.bits_per_sample == 1) {
          v = Sample(x, y, 0) ? 255 : 0;
        } else if (format_.samples_per_pixel == 1) {
          v = Sample(x, y, 0);
        } else {
          // The file holds blue, green, red when written with swap; without
          // it the reader takes the source's red for blue.
          v = Sample(x, y, swap ? c : 2 - c);
        }
        rgb[c] = static_cast<unsigned char>(v);
      }
    }
  }
  return out;
}

}  // namespace korval::testing
