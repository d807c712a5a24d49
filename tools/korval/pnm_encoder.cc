// SPDX-License-Identifier: MIT
// Binary PNM (P4, P5, P6) from rows.
#include <string>
#include <vector>

#include "tools/korval/image_encoder.h"
#include "tools/korval/raster_check.h"

namespace korval::tool {

namespace {

class PnmEncoder : public ImageEncoder {
 public:
  bool Begin(const RasterFormat& format, ByteSink* sink) override {
    std::string why = CheckRaster(format);
    if (!why.empty()) return Fail(why);
    format_ = format;
    sink_ = sink;
    row_bytes_ = RasterRowBytes(format);
    converted_.resize(row_bytes_);
    tally_.Start(format.height);
    const char* magic = format.bits_per_sample == 1 ? "P4" : format.channels == 3 ? "P6" : "P5";
    std::string header = std::string(magic) + "\n" + std::to_string(format.width) + " " +
                         std::to_string(format.height) + "\n";
    if (format.bits_per_sample != 1) header += format.bits_per_sample == 16 ? "65535\n" : "255\n";
    return Put(header.data(), header.size());
  }

  bool AddRows(const unsigned char* rows, std::uint32_t count) override {
    if (sink_ == nullptr) return NotRunning();
    if (!tally_.Take(count)) return Fail("more rows than the image has");
    for (std::uint32_t r = 0; r < count; ++r) {
      const unsigned char* row = rows + static_cast<std::size_t>(r) * row_bytes_;
      unsigned char* out = converted_.data();
      if (format_.bits_per_sample == 1) {
        // Given 1 = white; PBM 1 = black. Padding bits stay 0.
        for (std::size_t i = 0; i < row_bytes_; ++i) out[i] = static_cast<unsigned char>(~row[i]);
        std::uint32_t tail = format_.width % 8;
        if (tail != 0) out[row_bytes_ - 1] &= static_cast<unsigned char>(0xFF << (8 - tail));
      } else if (format_.bits_per_sample == 16) {
        for (std::size_t i = 0; i + 1 < row_bytes_; i += 2) {
          out[i] = row[i + 1];  // little-endian samples become big-endian
          out[i + 1] = row[i];
        }
      } else {
        out = const_cast<unsigned char*>(row);
      }
      if (!Put(out, row_bytes_)) return false;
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
  std::vector<unsigned char> converted_;
  RowTally tally_;
};

}  // namespace

std::unique_ptr<ImageEncoder> MakePnmEncoder() { return std::make_unique<PnmEncoder>(); }

}  // namespace korval::tool
