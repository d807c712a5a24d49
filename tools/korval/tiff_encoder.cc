// SPDX-License-Identifier: MIT
// Uncompressed little-endian baseline TIFF from rows. The geometry is known
// up front, so the header, with every strip's offset and size, is written
// first and the rows follow as they come: nothing is held back and nothing
// is seeked, which lets the file be streamed.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/korval/image_encoder.h"
#include "tools/korval/raster_check.h"

namespace korval::tool {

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

class TiffEncoder : public ImageEncoder {
 public:
  bool Begin(const RasterFormat& format, ByteSink* sink) override {
    std::string why = CheckRaster(format);
    if (!why.empty()) return Fail(why);
    const std::uint64_t row_bytes = RasterRowBytes(format);
    const std::uint32_t rows_per_strip =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(format.height, kStripTargetBytes / row_bytes)));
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
    const std::uint64_t image_bytes = row_bytes * format.height;
    if (extra + image_bytes > 0xFFFFFFFFu) return Fail("the image is too large for a TIFF file");
    const std::uint32_t data_at = extra;

    Bytes out;
    out.U16('I' | ('I' << 8));
    out.U16(42);
    out.U32(8);
    out.U16(entries);
    auto entry = [&](std::uint16_t tag, TiffType type, std::uint32_t count, std::uint32_t value) {
      out.U16(tag);
      out.U16(type);
      out.U32(count);
      if (type == kShort && count == 1) {
        out.U16(value);
        out.U16(0);
      } else {
        out.U32(value);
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
    out.U32(0);  // no further directory
    if (format.channels == 3) {
      for (int i = 0; i < 3; ++i) out.U16(format.bits_per_sample);
      out.U16(0);
    }
    if (resolution) {
      for (int i = 0; i < 2; ++i) {
        out.U32(format.dpi);
        out.U32(1);
      }
    }
    if (strips > 1) {
      for (std::uint32_t s = 0; s < strips; ++s) out.U32(static_cast<std::uint32_t>(data_at + s * rows_per_strip * row_bytes));
      for (std::uint32_t s = 0; s < strips; ++s) out.U32(strip_bytes(s));
    }
    if (out.size() != data_at) return Fail("internal error: TIFF header size");

    sink_ = sink;
    row_bytes_ = row_bytes;
    tally_.Start(format.height);
    return Put(out.data().data(), out.size());
  }

  bool AddRows(const unsigned char* rows, std::uint32_t count) override {
    if (sink_ == nullptr) return NotRunning();
    if (!tally_.Take(count)) return Fail("more rows than the image has");
    // 1-bit rows (1 = white) and little-endian 16-bit samples are what the
    // header declares, so rows go out unchanged.
    return Put(rows, row_bytes_ * count);
  }

  bool Finish() override {
    if (sink_ == nullptr) return NotRunning();
    if (!tally_.Complete()) return Fail("rows are missing");
    return true;
  }

 private:
  bool Put(const void* bytes, std::size_t count) {
    if (sink_->Write(bytes, count)) return true;
    sink_ = nullptr;
    return Fail("the sink failed");
  }

  ByteSink* sink_ = nullptr;
  std::size_t row_bytes_ = 0;
  RowTally tally_;
};

}  // namespace

std::unique_ptr<ImageEncoder> MakeTiffEncoder() { return std::make_unique<TiffEncoder>(); }

}  // namespace korval::tool
