// SPDX-License-Identifier: MIT
// Binary PNM (P4, P5, P6) from rows.
#include <string>
#include <vector>

#include "encoders/encoder_base.h"

namespace korval::encoders {

namespace {

// Sends a short text header and then the pixel rows to the sink. Start sizes converted_ to one
// row, which EncodeRows relies on: 1-bit and 16-bit rows are rewritten there one at a time, while
// 8-bit rows go out straight from the caller's buffer.
class PnmEncoder : public EncoderBase {
 protected:
  std::string Refuse(const RasterFormat&) const override { return std::string(); }

  bool Start() override {
    converted_.resize(row_bytes());
    const RasterFormat& f = format();
    const char* magic = f.bits_per_sample == 1 ? "P4" : f.channels == 3 ? "P6" : "P5";
    std::string header =
        std::string(magic) + "\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n";
    // P4 has no maximum-value line, as its samples are single bits. For P5 and P6 a maximum above
    // 255 is also what tells a reader that each sample takes two bytes.
    if (f.bits_per_sample != 1) header += f.bits_per_sample == 16 ? "65535\n" : "255\n";
    return out().Put(header.data(), header.size());
  }

  bool EncodeRows(const unsigned char* rows, std::uint32_t count) override {
    const std::size_t row_size = row_bytes();
    const RasterFormat& f = format();
    for (std::uint32_t r = 0; r < count; ++r) {
      const unsigned char* row = rows + static_cast<std::size_t>(r) * row_size;
      const unsigned char* put = converted_.data();
      if (f.bits_per_sample == 1) {
        // Given 1 = white; PBM 1 = black. Padding bits stay 0.
        for (std::size_t i = 0; i < row_size; ++i) converted_[i] = static_cast<unsigned char>(~row[i]);
        std::uint32_t tail = f.width % 8;
        // For width 10, tail is 2 and 0xFF << 6 is cut to 0xC0, so only the top two bits of the
        // second byte survive.
        if (tail != 0) converted_[row_size - 1] &= static_cast<unsigned char>(0xFF << (8 - tail));
      } else if (f.bits_per_sample == 16) {
        for (std::size_t i = 0; i + 1 < row_size; i += 2) {
          converted_[i] = row[i + 1];  // little-endian samples become big-endian
          converted_[i + 1] = row[i];
        }
      } else {
        put = row;
      }
      if (!out().Put(put, row_size)) return false;
    }
    return true;
  }

 private:
  std::vector<unsigned char> converted_;
};

}  // namespace

std::unique_ptr<ImageEncoder> MakePnmEncoder() { return std::make_unique<PnmEncoder>(); }

}  // namespace korval::encoders
