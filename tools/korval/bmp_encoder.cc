// SPDX-License-Identifier: MIT
// BMP from rows. Rows arrive top row first, so the file says so with a
// negative height instead of holding the page back to write it bottom-up.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/korval/image_encoder.h"
#include "tools/korval/raster_check.h"

namespace korval::tool {

namespace {

// Turns packed raster rows into an uncompressed BMP stream, written to the sink as the rows come
// in. Begin rejects what the format cannot hold, then sends the headers and palette; AddRows pads
// each row, reorders colour samples and sends it; Finish only checks that the promised number of
// rows came. Begin must succeed first, since it sets the sink and the row sizes that the other
// calls use. A failed write drops the sink, so later calls report that nothing is running.
void PutLe(std::vector<unsigned char>* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

class BmpEncoder : public ImageEncoder {
 public:
  bool Begin(const RasterFormat& format, ByteSink* sink) override {
    std::string why = CheckRaster(format);
    if (!why.empty()) return Fail(why);
    if (format.bits_per_sample == 16) return Fail("BMP cannot carry 16-bit samples");
    // Both header fields are signed 32-bit numbers, and the height must also survive being
    // negated.
    if (format.width > 0x7FFFFFFF || format.height > 0x7FFFFFFF) return Fail("the image is too large for BMP");
    format_ = format;
    row_bytes_ = RasterRowBytes(format);
    // Rounds up to a multiple of 4, as BMP rows require: 30 bytes become 32, and 32 stay 32.
    stride_ = (row_bytes_ + 3) & ~static_cast<std::size_t>(3);
    // Three-channel images get no palette, so their pixels start right after the 54 header bytes;
    // 8-bit grey starts at 54 + 1024 = 1078.
    const std::uint32_t colours = format.bits_per_sample == 1 ? 2 : format.channels == 1 ? 256 : 0;
    const std::uint64_t offset = 14 + 40 + 4 * colours;
    const std::uint64_t total = offset + static_cast<std::uint64_t>(stride_) * format.height;
    // The size field has 32 bits. Passing this check also means the casts of the total and of the
    // pixel data size below lose nothing.
    if (total > 0xFFFFFFFFu) return Fail("the image is too large for BMP");
    std::vector<unsigned char> header;
    header.push_back('B');
    header.push_back('M');
    PutLe(&header, static_cast<std::uint32_t>(total), 4);
    PutLe(&header, 0, 4);
    PutLe(&header, static_cast<std::uint32_t>(offset), 4);
    PutLe(&header, 40, 4);
    PutLe(&header, format.width, 4);
    PutLe(&header, static_cast<std::uint32_t>(-static_cast<std::int64_t>(format.height)), 4);  // top-down
    PutLe(&header, 1, 2);
    PutLe(&header, format.bits_per_sample * format.channels, 2);
    PutLe(&header, 0, 4);  // BI_RGB
    PutLe(&header, static_cast<std::uint32_t>(stride_ * format.height), 4);
    // Dots per inch to pixels per metre, rounded to nearest: 300 dpi gives 11811.
    const auto per_metre = static_cast<std::uint32_t>(format.dpi / 0.0254 + 0.5);
    PutLe(&header, per_metre, 4);
    PutLe(&header, per_metre, 4);
    PutLe(&header, colours, 4);
    PutLe(&header, 0, 4);
    // Palette: black, white for 1 bit (a set bit is white); a grey ramp for 8.
    for (std::uint32_t i = 0; i < colours; ++i) {
      auto level = static_cast<unsigned char>(colours == 2 ? i * 255 : i);
      header.insert(header.end(), {level, level, level, 0});
    }
    sink_ = sink;
    tally_.Start(format.height);
    // AddRows overwrites only the first row_bytes_ bytes, so the padding stays zero in every row.
    converted_.assign(stride_, 0);
    return Put(header.data(), header.size());
  }

  bool AddRows(const unsigned char* rows, std::uint32_t count) override {
    if (sink_ == nullptr) return NotRunning();
    // The whole batch is counted before any of it is written, so a batch that is too long adds
    // nothing to the file.
    if (!tally_.Take(count)) return Fail("more rows than the image has");
    for (std::uint32_t r = 0; r < count; ++r) {
      // Source rows lie row_bytes_ apart, without the padding that the file's rows have.
      const unsigned char* row = rows + static_cast<std::size_t>(r) * row_bytes_;
      if (format_.channels == 3) {
        for (std::size_t i = 0; i + 2 < row_bytes_; i += 3) {  // BMP keeps blue, green, red
          converted_[i] = row[i + 2];
          converted_[i + 1] = row[i + 1];
          converted_[i + 2] = row[i];
        }
      } else {
        std::copy(row, row + row_bytes_, converted_.begin());
      }
      if (!Put(converted_.data(), stride_)) return false;
    }
    return true;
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

  RasterFormat format_;
  ByteSink* sink_ = nullptr;
  std::size_t row_bytes_ = 0;
  std::size_t stride_ = 0;
  std::vector<unsigned char> converted_;
  RowTally tally_;
};

}  // namespace

std::unique_ptr<ImageEncoder> MakeBmpEncoder() { return std::make_unique<BmpEncoder>(); }

}  // namespace korval::tool
