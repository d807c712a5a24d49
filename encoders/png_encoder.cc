// SPDX-License-Identifier: MIT
// PNG from rows through libpng. libpng reports errors by longjmp, so every
// libpng call runs in a function whose frame holds no C++ object that
// needs a destructor.
//
// 1-bit and 8-bit images have their data compressed by ISA-L (see
// png_deflater.h) and written by libpng as IDAT chunks; 16-bit images go
// through libpng's own filter and zlib, which match their noisy low bytes
// better.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "encoders/encoder_base.h"
#include "encoders/png_deflater.h"

namespace korval::encoders {

namespace {

// What the libpng callbacks reach through png_get_io_ptr / error_ptr.
struct PngContext {
  GuardedSink* out = nullptr;
  char message[200] = {};
};

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (!context->out->Put(data, length)) png_error(png, "the sink failed");
}

void OnFlush(png_structp) {}

void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

class PngEncoder : public EncoderBase {
 public:
  ~PngEncoder() override {
    if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  }

 protected:
  std::string Refuse(const RasterFormat&) const override { return std::string(); }

  bool Start() override {
    context_.out = &out();
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context_, OnError, OnWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
      SetReason("out of memory for the PNG encoder");
      return false;
    }
    if (!Report(WriteHeader(format()))) return false;
    if (!deflating_) return true;
    const PngFilter filter = format().bits_per_sample == 1 ? PngFilter::kNone : PngFilter::kUp;
    return Deflated(deflater_.Start(row_bytes(), filter, &deflate_error_));
  }

  bool EncodeRows(const unsigned char* rows, std::uint32_t count) override {
    if (!deflating_) return Report(WriteRows(rows, count));
    if (!deflater_.AddRows(rows, count, &deflate_error_)) return Deflated(false);
    return Report(WriteData());
  }

  bool End() override {
    if (!deflating_) return Report(WriteEnd());
    if (!deflater_.Finish(&deflate_error_)) return Deflated(false);
    return Report(WriteData()) && Report(WriteImageEnd());
  }

 private:
  bool Deflated(bool ok) {
    if (!ok) SetReason(deflate_error_);
    return ok;
  }

  bool Report(bool ok) {
    if (!ok) SetReason(std::string("libpng: ") + context_.message);
    return ok;
  }

  bool WriteHeader(const RasterFormat& format) {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_set_write_fn(png_, &context_, OnWrite, OnFlush);
    png_set_IHDR(png_, info_, format.width, format.height, static_cast<int>(format.bits_per_sample),
                 format.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (format.dpi != 0) {
      auto per_metre = static_cast<png_uint_32>(format.dpi / 0.0254 + 0.5);
      png_set_pHYs(png_, info_, per_metre, per_metre, PNG_RESOLUTION_METER);
    }
    // One row filter per kind of image instead of libpng's trial of all
    // five on every row (three quarters of the time): scanned pages are
    // large and mostly smooth, so Up on grey and colour rows keeps the
    // files within a few per cent of the trial at a quarter of the time.
    // Bilevel rows keep libpng's choice for them, no filter.
    deflating_ = format.bits_per_sample != 16;
    if (deflating_) {
      png_write_info(png_, info_);
      return true;
    }
    // 16-bit: zlib's level 1 is the fastest for colour; on grey rows,
    // which repeat more, level 3 finds the long matches sooner and is as
    // fast.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png_, format.channels == 3 ? 1 : 3);
    png_write_info(png_, info_);
    png_set_swap(png_);  // samples come little-endian
    return true;
  }

  // The compressed data gathered so far, as one IDAT chunk.
  bool WriteData() {
    const std::vector<unsigned char>& data = deflater_.output();
    if (data.empty()) return true;
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_write_chunk(png_, reinterpret_cast<png_const_bytep>("IDAT"), data.data(), data.size());
    deflater_.TakeOutput();
    return true;
  }

  // libpng's png_write_end counts only the IDAT chunks it compressed
  // itself, so the image's end chunk is written as a chunk too.
  bool WriteImageEnd() {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_write_chunk(png_, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
  }

  bool WriteRows(const unsigned char* rows, std::uint32_t count) {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    for (std::uint32_t r = 0; r < count; ++r) {
      png_write_row(png_, rows + static_cast<std::size_t>(r) * row_bytes());
    }
    return true;
  }

  bool WriteEnd() {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_write_end(png_, info_);
    return true;
  }

  PngContext context_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  bool deflating_ = false;
  PngDeflater deflater_;
  std::string deflate_error_;
};

}  // namespace

std::unique_ptr<ImageEncoder> MakePngEncoder() { return std::make_unique<PngEncoder>(); }

}  // namespace korval::encoders
