// SPDX-License-Identifier: MIT
// BMP from rows. Rows arrive top row first, so the file says so with a
// negative height instead of holding the page back to write it bottom-up.
#include <algorithm>
#include <string>
#include <vector>

#include "encoders/encoder_base.h"
#include "encoders/little_endian.h"

namespace korval::encoders {

namespace {

void PutLe(std::vector<unsigned char>* out, std::uint32_t value, int bytes) {
  out->resize(out->size() + static_cast<std::size_t>(bytes));
  PutLittleEndian(out->data() + out->size() - static_cast<std::size_t>(bytes), value, static_cast<std::size_t>(bytes));
}

std::size_t Stride(const RasterFormat& format) { return (RasterRowBytes(format) + 3) & ~static_cast<std::size_t>(3); }

class BmpEncoder : public EncoderBase {
 protected:
  std::string Refuse(const RasterFormat& format) const override {
    if (format.bits_per_sample == 16) return "BMP cannot carry 16-bit samples";
    if (format.width > 0x7FFFFFFF || format.height > 0x7FFFFFFF ||
        static_cast<std::uint64_t>(Stride(format)) * format.height + 14 + 40 + 4 * 256 > 0xFFFFFFFFu) {
      return "the image is too large for BMP";
    }
    return std::string();
  }

  bool Start() override {
    const RasterFormat& f = format();
    stride_ = Stride(f);
    const std::uint32_t colours = f.bits_per_sample == 1 ? 2 : f.channels == 1 ? 256 : 0;
    const std::uint64_t offset = 14 + 40 + 4 * colours;
    const std::uint64_t total = offset + static_cast<std::uint64_t>(stride_) * f.height;
    std::vector<unsigned char> header;
    header.push_back('B');
    header.push_back('M');
    PutLe(&header, static_cast<std::uint32_t>(total), 4);
    PutLe(&header, 0, 4);
    PutLe(&header, static_cast<std::uint32_t>(offset), 4);
    PutLe(&header, 40, 4);
    PutLe(&header, f.width, 4);
    PutLe(&header, static_cast<std::uint32_t>(-static_cast<std::int64_t>(f.height)), 4);  // top-down
    PutLe(&header, 1, 2);
    PutLe(&header, f.bits_per_sample * f.channels, 2);
    PutLe(&header, 0, 4);  // BI_RGB
    PutLe(&header, static_cast<std::uint32_t>(stride_ * f.height), 4);
    const auto per_metre = static_cast<std::uint32_t>(f.dpi / 0.0254 + 0.5);
    PutLe(&header, per_metre, 4);
    PutLe(&header, per_metre, 4);
    PutLe(&header, colours, 4);
    PutLe(&header, 0, 4);
    // Palette: black, white for 1 bit (a set bit is white); a grey ramp for 8.
    for (std::uint32_t i = 0; i < colours; ++i) {
      auto level = static_cast<unsigned char>(colours == 2 ? i * 255 : i);
      header.insert(header.end(), {level, level, level, 0});
    }
    converted_.assign(stride_, 0);
    return out().Put(header.data(), header.size());
  }

  bool EncodeRows(const unsigned char* rows, std::uint32_t count) override {
    const std::size_t row_size = row_bytes();
    for (std::uint32_t r = 0; r < count; ++r) {
      const unsigned char* row = rows + static_cast<std::size_t>(r) * row_size;
      if (format().channels == 3) {
        for (std::size_t i = 0; i + 2 < row_size; i += 3) {  // BMP keeps blue, green, red
          converted_[i] = row[i + 2];
          converted_[i + 1] = row[i + 1];
          converted_[i + 2] = row[i];
        }
      } else {
        std::copy(row, row + row_size, converted_.begin());
      }
      if (!out().Put(converted_.data(), stride_)) return false;
    }
    return true;
  }

 private:
  std::size_t stride_ = 0;
  std::vector<unsigned char> converted_;
};

}  // namespace

std::unique_ptr<ImageEncoder> MakeBmpEncoder() { return std::make_unique<BmpEncoder>(); }

}  // namespace korval::encoders
