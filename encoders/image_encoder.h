// SPDX-License-Identifier: MIT
// Image file encoders that take a page row by row, so the same code writes
// a file or streams a page over the network while it is still being
// scanned.
//
// Use: Begin with the geometry, AddRows top row first until every row is
// given, then Finish. Encoded bytes go to a ByteSink as they are produced;
// a sink that fails ends the encoding (every later call returns false).
// An encoder is used by one thread at a time and encodes one image.
#ifndef KORVAL_ENCODERS_IMAGE_ENCODER_H_
#define KORVAL_ENCODERS_IMAGE_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korval::encoders {

// Where encoded bytes go: a file, a socket, a buffer.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes `count` bytes; false when they could not be kept.
  virtual bool Write(const void* bytes, std::size_t count) = 0;
};

// The rows an encoder is given. Rows are packed (no padding), top row
// first; colour samples are red, green, blue; 16-bit samples are
// little-endian; 1-bit pixels are packed most significant bit first with
// 1 = white. This is what the library delivers, with BGR swapped back.
struct RasterFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits_per_sample = 8;  // 1, 8 or 16
  std::uint32_t channels = 1;         // 1 (grey) or 3 (colour)
  std::uint32_t dpi = 0;              // 0: no resolution recorded
};

// Bytes of one packed row of `format`.
std::size_t RasterRowBytes(const RasterFormat& format);

class ImageEncoder {
 public:
  virtual ~ImageEncoder() = default;
  // Writes the file's header to `sink` (which must outlive the encoder).
  // False, with error() set, when the format cannot hold this raster.
  virtual bool Begin(const RasterFormat& format, ByteSink* sink) = 0;
  // `count` rows of RasterRowBytes bytes each, following the rows before.
  virtual bool AddRows(const unsigned char* rows, std::uint32_t count) = 0;
  // Writes what follows the last row. False when rows are missing.
  virtual bool Finish() = 0;
  // Why the last call failed, for messages ("the sink failed" when it did).
  const std::string& error() const { return error_; }

 protected:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  // For calls before Begin or after a failure: keeps the first reason.
  bool NotRunning() { return error_.empty() ? Fail("the encoder was not started") : false; }

 private:
  std::string error_;
};

// Binary PNM: PBM for 1 bit, PGM for grey, PPM for colour (16-bit samples
// with maxval 65535, big-endian as the format wants).
std::unique_ptr<ImageEncoder> MakePnmEncoder();
// Uncompressed little-endian baseline TIFF in strips; 1, 8 and 16 bits.
std::unique_ptr<ImageEncoder> MakeTiffEncoder();
// PNG through libpng; 1, 8 and 16 bits.
std::unique_ptr<ImageEncoder> MakePngEncoder();
// Baseline JPEG through libjpeg-turbo; 8-bit grey and colour only.
// `quality` 1..100.
std::unique_ptr<ImageEncoder> MakeJpegEncoder(int quality);
// BMP with the rows top-down (negative height); 1, 8 and 24 bits per
// pixel; 16-bit samples are refused (common readers do not show them).
std::unique_ptr<ImageEncoder> MakeBmpEncoder();

}  // namespace korval::encoders

#endif  // KORVAL_ENCODERS_IMAGE_ENCODER_H_
