// SPDX-License-Identifier: MIT
// Uncompressed little-endian baseline TIFF from rows. The geometry is known
// up front, so the header, with every strip's offset and size, is written
// first and the rows follow as they come: nothing is held back and nothing
// is seeked, which lets the file be streamed.
#include <algorithm>
#include <string>
#include <vector>

#include "encoders/encoder_base.h"

namespace korval::encoders {

namespace {

constexpr std::size_t kStripTargetBytes = 64 * 1024;

enum TiffType : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };

class Bytes {
 public:
  void U16(std::uint32_t value) {
    data_.push_back(static_cast<unsigned char>(value));
    data_.push_back(static_cast<unsigned char>(value >> 8));
  }
  void U32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  std::size_t size() const { return data_.size(); }
  const std::vector<unsigned char>& data() const { return data_; }

 private:
  std::vector<unsigned char> data_;
};

std::uint32_t RowsPerStrip(const RasterFormat& format) {
  const std::uint64_t row_bytes = RasterRowBytes(format);
  return static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(format.height, kStripTargetBytes / row_bytes)));
}

// Whether the header (at most 14 entries, their values and two words per
// strip) and the rows fit the 32-bit offsets of a TIFF file.
bool FitsTiff(const RasterFormat& format) {
  const std::uint64_t strips = (format.height + RowsPerStrip(format) - 1) / RowsPerStrip(format);
  const std::uint64_t header = 8 + 2 + 12 * 14 + 4 + 8 + 16 + 8 * strips;
  return header + static_cast<std::uint64_t>(RasterRowBytes(format)) * format.height <= 0xFFFFFFFFu;
}

class TiffEncoder : public EncoderBase {
 protected:
  std::string Refuse(const RasterFormat& format) const override {
    return FitsTiff(format) ? std::string() : "the image is too large for a TIFF file";
  }

  bool Start() override {
    const RasterFormat& format = this->format();
    const std::uint64_t row_bytes = this->row_bytes();
    const std::uint32_t rows_per_strip = RowsPerStrip(format);
    const std::uint32_t strips = (format.height + rows_per_strip - 1) / rows_per_strip;
    const bool resolution = format.dpi != 0;

    // Header, directory, then the values that do not fit in an entry.
    const std::uint16_t entries = resolution ? 14 : 11;
    const std::uint32_t directory_end = 8 + 2 + 12u * entries + 4;
    std::uint32_t extra = directory_end;
    const std::uint32_t bits_at = extra;
    if (format.channels == 3) extra += 8;  // three shorts, padded to a word
    const std::uint32_t x_resolution_at = extra;
    if (resolution) extra += 16;  // two rationals
    const std::uint32_t offsets_at = extra;
    if (strips > 1) extra += 4 * strips;
    const std::uint32_t counts_at = extra;
    if (strips > 1) extra += 4 * strips;
    const std::uint32_t data_at = extra;

    Bytes header;
    header.U16('I' | ('I' << 8));
    header.U16(42);
    header.U32(8);
    header.U16(entries);
    auto entry = [&](std::uint16_t tag, TiffType type, std::uint32_t count, std::uint32_t value) {
      header.U16(tag);
      header.U16(type);
      header.U32(count);
      if (type == kShort && count == 1) {
        header.U16(value);
        header.U16(0);
      } else {
        header.U32(value);
      }
    };
    auto strip_bytes = [&](std::uint32_t strip) {
      std::uint32_t rows = std::min(rows_per_strip, format.height - strip * rows_per_strip);
      return static_cast<std::uint32_t>(rows * row_bytes);
    };
    entry(254, kLong, 1, 0);  // NewSubfileType: a full image
    entry(256, kLong, 1, format.width);
    entry(257, kLong, 1, format.height);
    entry(258, kShort, format.channels, format.channels == 3 ? bits_at : format.bits_per_sample);
    entry(259, kShort, 1, 1);                               // no compression
    entry(262, kShort, 1, format.channels == 3 ? 2 : 1);    // RGB, or grey with 0 = black
    entry(273, kLong, strips, strips > 1 ? offsets_at : data_at);
    entry(277, kShort, 1, format.channels);
    entry(278, kLong, 1, rows_per_strip);
    entry(279, kLong, strips, strips > 1 ? counts_at : strip_bytes(0));
    if (resolution) {
      entry(282, kRational, 1, x_resolution_at);
      entry(283, kRational, 1, x_resolution_at + 8);
    }
    entry(284, kShort, 1, 1);  // samples of a pixel together
    if (resolution) entry(296, kShort, 1, 2);  // per inch
    header.U32(0);  // no further directory
    if (format.channels == 3) {
      for (int i = 0; i < 3; ++i) header.U16(format.bits_per_sample);
      header.U16(0);
    }
    if (resolution) {
      for (int i = 0; i < 2; ++i) {
        header.U32(format.dpi);
        header.U32(1);
      }
    }
    if (strips > 1) {
      for (std::uint32_t s = 0; s < strips; ++s) header.U32(static_cast<std::uint32_t>(data_at + s * rows_per_strip * row_bytes));
      for (std::uint32_t s = 0; s < strips; ++s) header.U32(strip_bytes(s));
    }
    if (header.size() != data_at) {
      SetReason("internal error: TIFF header size");
      return false;
    }
    return out().Put(header.data().data(), header.size());
  }

  bool EncodeRows(const unsigned char* rows, std::uint32_t count) override {
    // 1-bit rows (1 = white) and little-endian 16-bit samples are what the
    // header declares, so rows go out unchanged.
    return out().Put(rows, row_bytes() * count);
  }
};

}  // namespace

std::unique_ptr<ImageEncoder> MakeTiffEncoder() { return std::make_unique<TiffEncoder>(); }

}  // namespace korval::encoders
