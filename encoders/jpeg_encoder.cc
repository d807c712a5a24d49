// SPDX-License-Identifier: MIT
// Baseline JPEG from rows through libjpeg-turbo. libjpeg reports errors
// through error_exit, which here jumps back with longjmp, so every libjpeg
// call runs in a function whose frame holds no C++ object that needs a
// destructor.
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "encoders/encoder_base.h"

namespace korval::encoders {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

struct JpegContext {
  jpeg_error_mgr error{};
  std::jmp_buf jump;
  jpeg_destination_mgr destination{};
  GuardedSink* out = nullptr;
  unsigned char buffer[kBufferBytes];
  char message[JMSG_LENGTH_MAX] = {};
};

JpegContext* ContextOf(j_common_ptr info) { return reinterpret_cast<JpegContext*>(info->client_data); }

void OnError(j_common_ptr info) {
  JpegContext* context = ContextOf(info);
  (*info->err->format_message)(info, context->message);
  std::longjmp(context->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

void OnStart(j_compress_ptr info) {
  JpegContext* context = ContextOf(reinterpret_cast<j_common_ptr>(info));
  context->destination.next_output_byte = context->buffer;
  context->destination.free_in_buffer = kBufferBytes;
}

bool Flush(JpegContext* context, std::size_t count) { return context->out->Put(context->buffer, count); }

boolean OnBufferFull(j_compress_ptr info) {
  JpegContext* context = ContextOf(reinterpret_cast<j_common_ptr>(info));
  // libjpeg asks for the whole buffer to be emptied, whatever
  // free_in_buffer says.
  if (!Flush(context, kBufferBytes)) std::longjmp(context->jump, 1);
  context->destination.next_output_byte = context->buffer;
  context->destination.free_in_buffer = kBufferBytes;
  return TRUE;
}

void OnTerminate(j_compress_ptr info) {
  JpegContext* context = ContextOf(reinterpret_cast<j_common_ptr>(info));
  if (!Flush(context, kBufferBytes - context->destination.free_in_buffer)) std::longjmp(context->jump, 1);
}

class JpegEncoder : public EncoderBase {
 public:
  explicit JpegEncoder(int quality) : quality_(std::clamp(quality, 1, 100)) {}
  ~JpegEncoder() override {
    if (created_) jpeg_destroy_compress(&info_);
  }

 protected:
  std::string Refuse(const RasterFormat& format) const override {
    if (format.bits_per_sample != 8) return "JPEG holds 8-bit grey and colour only";
    if (format.width > JPEG_MAX_DIMENSION || format.height > JPEG_MAX_DIMENSION) return "the image is too large for JPEG";
    return std::string();
  }

  bool Start() override {
    context_ = std::make_unique<JpegContext>();
    context_->out = &out();
    info_.err = jpeg_std_error(&context_->error);
    context_->error.error_exit = OnError;
    context_->error.emit_message = OnMessage;
    info_.client_data = context_.get();
    context_->destination.init_destination = OnStart;
    context_->destination.empty_output_buffer = OnBufferFull;
    context_->destination.term_destination = OnTerminate;
    return Report(StartCompress(format()));
  }

  bool EncodeRows(const unsigned char* rows, std::uint32_t count) override { return Report(WriteRows(rows, count)); }
  bool End() override { return Report(FinishCompress()); }

 private:
  bool Report(bool ok) {
    if (!ok) SetReason(std::string("libjpeg: ") + context_->message);
    return ok;
  }

  bool StartCompress(const RasterFormat& format) {
    if (setjmp(context_->jump) != 0) return false;
    jpeg_create_compress(&info_);
    created_ = true;
    info_.dest = &context_->destination;
    info_.image_width = format.width;
    info_.image_height = format.height;
    info_.input_components = static_cast<int>(format.channels);
    info_.in_color_space = format.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info_);
    jpeg_set_quality(&info_, quality_, TRUE);
    if (format.dpi != 0) {
      info_.write_JFIF_header = TRUE;
      info_.density_unit = 1;  // dots per inch
      info_.X_density = info_.Y_density = static_cast<UINT16>(std::min<std::uint32_t>(format.dpi, 65535));
    }
    jpeg_start_compress(&info_, TRUE);
    return true;
  }

  bool WriteRows(const unsigned char* rows, std::uint32_t count) {
    if (setjmp(context_->jump) != 0) return false;
    for (std::uint32_t r = 0; r < count; ++r) {
      JSAMPROW row = const_cast<JSAMPROW>(rows + static_cast<std::size_t>(r) * row_bytes());
      jpeg_write_scanlines(&info_, &row, 1);
    }
    return true;
  }

  bool FinishCompress() {
    if (setjmp(context_->jump) != 0) return false;
    jpeg_finish_compress(&info_);
    return true;
  }

  int quality_;
  jpeg_compress_struct info_{};
  bool created_ = false;
  std::unique_ptr<JpegContext> context_;
};

}  // namespace

std::unique_ptr<ImageEncoder> MakeJpegEncoder(int quality) { return std::make_unique<JpegEncoder>(quality); }

}  // namespace korval::encoders
