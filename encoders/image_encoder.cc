// SPDX-License-Identifier: MIT
#include "encoders/image_encoder.h"

#include "encoders/encoder_base.h"
#include "util/packed_rows.h"

namespace korval::encoders {

std::size_t RasterRowBytes(const RasterFormat& format) {
  return util::PackedRowBytes(format.width, format.bits_per_sample, format.channels);
}

std::string CheckRaster(const RasterFormat& format) {
  if (format.width == 0 || format.height == 0) return "the image is empty";
  if (format.channels != 1 && format.channels != 3) return "only grey and RGB images are written";
  if (format.bits_per_sample != 1 && format.bits_per_sample != 8 && format.bits_per_sample != 16) {
    return "only 1, 8 and 16 bits per sample are written";
  }
  if (format.bits_per_sample == 1 && format.channels != 1) return "1-bit images are grey";
  return std::string();
}

bool EncoderBase::Stop() {
  running_ = false;
  return Fail(out_.failed() ? std::string("the sink failed") : reason_);
}

bool EncoderBase::Begin(const RasterFormat& format, ByteSink* sink) {
  std::string why = CheckRaster(format);
  if (why.empty()) why = Refuse(format);
  if (!why.empty()) return Fail(why);
  format_ = format;
  row_bytes_ = RasterRowBytes(format);
  out_.Attach(sink);
  rows_done_ = 0;
  if (!Start()) return Stop();
  running_ = true;
  return true;
}

bool EncoderBase::AddRows(const unsigned char* rows, std::uint32_t count) {
  if (!running_) return NotRunning();
  if (count > format_.height - rows_done_) return Fail("more rows than the image has");
  if (!EncodeRows(rows, count)) return Stop();
  rows_done_ += count;
  return true;
}

bool EncoderBase::Finish() {
  if (!running_) return NotRunning();
  if (rows_done_ != format_.height) return Fail("rows are missing");
  running_ = false;
  return End() || Stop();
}

}  // namespace korval::encoders
