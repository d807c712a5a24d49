// SPDX-License-Identifier: MIT
// What every encoder shares: the raster check, the count of rows against
// the height, the sink that is given up at its first failure, and the
// order of the calls. A format supplies its header, its rows and its end.
#ifndef KORVAL_ENCODERS_ENCODER_BASE_H_
#define KORVAL_ENCODERS_ENCODER_BASE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "encoders/image_encoder.h"

namespace korval::encoders {

// Empty when `format` is a raster the encoders understand (see
// RasterFormat), otherwise why not.
std::string CheckRaster(const RasterFormat& format);

// The sink as an encoder writes to it: once a write fails, every later one
// fails too and failed() says so.
class GuardedSink {
 public:
  void Attach(ByteSink* sink) { sink_ = sink; }
  bool Put(const void* bytes, std::size_t count) {
    if (!failed_ && sink_->Write(bytes, count)) return true;
    failed_ = true;
    return false;
  }
  bool failed() const { return failed_; }

 private:
  ByteSink* sink_ = nullptr;
  bool failed_ = false;
};

class EncoderBase : public ImageEncoder {
 public:
  bool Begin(const RasterFormat& format, ByteSink* sink) final;
  bool AddRows(const unsigned char* rows, std::uint32_t count) final;
  bool Finish() final;

 protected:
  // Why this format cannot hold `format` (beyond CheckRaster), or "".
  virtual std::string Refuse(const RasterFormat& format) const = 0;
  // Write the header, `count` more rows, what follows the rows. False on
  // failure: through the sink, or with SetReason for anything else.
  virtual bool Start() = 0;
  virtual bool EncodeRows(const unsigned char* rows, std::uint32_t count) = 0;
  virtual bool End() { return true; }

  void SetReason(std::string reason) { reason_ = std::move(reason); }
  const RasterFormat& format() const { return format_; }
  std::size_t row_bytes() const { return row_bytes_; }
  GuardedSink& out() { return out_; }

 private:
  bool Stop();

  RasterFormat format_;
  std::size_t row_bytes_ = 0;
  GuardedSink out_;
  std::string reason_;
  std::uint32_t rows_done_ = 0;
  bool running_ = false;
};

}  // namespace korval::encoders

#endif  // KORVAL_ENCODERS_ENCODER_BASE_H_
