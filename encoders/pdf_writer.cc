// SPDX-License-Identifier: MIT
#include "encoders/pdf_writer.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "encoders/encoder_base.h"

namespace korval::encoders {

namespace {

constexpr double kPointsPerInch = 72.0;

class StringSink : public ByteSink {
 public:
  bool Write(const void* bytes, std::size_t count) override {
    data.append(static_cast<const char*>(bytes), count);
    return true;
  }
  std::string data;
};

void FreeString(void* data) { delete static_cast<std::string*>(data); }

}  // namespace

// cairo's output callback, with access to the writer's sink.
struct CairoOutput {
  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* writer = static_cast<PdfWriter*>(closure);
    if (writer->sink_failed_ || writer->sink_ == nullptr || !writer->sink_->Write(data, length)) {
      writer->sink_failed_ = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }
};

// cairo's 1-bit pixels come in the platform's bit order: least significant
// bit first on little-endian machines; the rows come most significant first.
std::uint8_t ToCairoBits(std::uint8_t bits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return bits;
#else
  bits = static_cast<std::uint8_t>((bits & 0xF0) >> 4 | (bits & 0x0F) << 4);
  bits = static_cast<std::uint8_t>((bits & 0xCC) >> 2 | (bits & 0x33) << 2);
  return static_cast<std::uint8_t>((bits & 0xAA) >> 1 | (bits & 0x55) << 1);
#endif
}

// The page being filled: a JPEG stream for colour and grey (cairo embeds it
// as it is), or for line art a 1-bit mask of the black pixels, which cairo
// writes as a lossless 1-bit stencil image painted black on white.
class PdfWriter::PageImage {
 public:
  PageImage(const RasterFormat& format, int jpeg_quality) : format_(format) {
    if (format.bits_per_sample != 1) jpeg_ = MakeJpegEncoder(jpeg_quality);
  }
  ~PageImage() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
  }

  bool Begin(std::string* error) {
    if (jpeg_ != nullptr) {
      if (jpeg_->Begin(format_, &jpeg_data_)) return true;
      *error = jpeg_->error();
      return false;
    }
    return MakeSurface(CAIRO_FORMAT_A1, error);
  }

  bool AddRows(const unsigned char* rows, std::uint32_t count, std::string* error) {
    if (count > format_.height - rows_done_) {
      *error = "more rows than the page has";
      return false;
    }
    if (jpeg_ != nullptr) {
      if (!jpeg_->AddRows(rows, count)) {
        *error = jpeg_->error();
        return false;
      }
    } else {
      const std::size_t row_bytes = RasterRowBytes(format_);
      unsigned char* mask = cairo_image_surface_get_data(surface_);
      const int stride = cairo_image_surface_get_stride(surface_);
      for (std::uint32_t r = 0; r < count; ++r) {
        const unsigned char* in = rows + r * row_bytes;
        unsigned char* out = mask + static_cast<std::size_t>(rows_done_ + r) * stride;
        // A set bit of the row is white; a set bit of the mask is black.
        for (std::size_t i = 0; i < row_bytes; ++i) out[i] = ToCairoBits(static_cast<std::uint8_t>(~in[i]));
      }
    }
    rows_done_ += count;
    return true;
  }

  // The finished image, ready to paint; nullptr with `*error` on failure.
  cairo_surface_t* Finish(std::string* error) {
    if (rows_done_ != format_.height) {
      *error = "rows are missing";
      return nullptr;
    }
    if (jpeg_ == nullptr) {
      cairo_surface_mark_dirty(surface_);
      return surface_;
    }
    if (!jpeg_->Finish()) {
      *error = jpeg_->error();
      return nullptr;
    }
    // cairo takes the JPEG stream as the image's data and embeds it; the
    // surface itself only gives the size, so the smallest format serves.
    if (!MakeSurface(CAIRO_FORMAT_A1, error)) return nullptr;
    auto* data = new std::string(std::move(jpeg_data_.data));
    if (cairo_surface_set_mime_data(surface_, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(data->data()),
                                    data->size(), FreeString, data) != CAIRO_STATUS_SUCCESS) {
      delete data;
      *error = "cairo cannot attach the JPEG data";
      return nullptr;
    }
    return surface_;
  }

  const RasterFormat& format() const { return format_; }

 private:
  bool MakeSurface(cairo_format_t pixel_format, std::string* error) {
    if (format_.width > 32767 || format_.height > 32767) {
      *error = "the page is too large for a PDF image";
      return false;
    }
    surface_ = cairo_image_surface_create(pixel_format, static_cast<int>(format_.width),
                                          static_cast<int>(format_.height));
    if (cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS) return true;
    *error = std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(surface_));
    return false;
  }

  RasterFormat format_;
  std::unique_ptr<ImageEncoder> jpeg_;
  StringSink jpeg_data_;
  cairo_surface_t* surface_ = nullptr;
  std::uint32_t rows_done_ = 0;
};

PdfWriter::PdfWriter(int jpeg_quality) : jpeg_quality_(std::clamp(jpeg_quality, 1, 100)) {}

PdfWriter::~PdfWriter() {
  page_.reset();
  // An unfinished document is abandoned: cairo would write its end to a
  // sink that may be gone already.
  sink_ = nullptr;
  if (document_ != nullptr) cairo_surface_destroy(document_);
}

bool PdfWriter::Fail(std::string message) {
  broken_ = true;
  page_.reset();
  error_ = sink_failed_ ? std::string("the sink failed") : std::move(message);
  return false;
}

bool PdfWriter::CheckCairo() {
  cairo_status_t status = cairo_surface_status(document_);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  return Fail(std::string("cairo: ") + cairo_status_to_string(status));
}

bool PdfWriter::Written() { return sink_failed_ ? Fail(std::string()) : CheckCairo(); }

bool PdfWriter::BeginPage(const RasterFormat& format) {
  if (broken_) return false;
  if (page_ != nullptr) return Fail("the page before is not ended");
  std::string why = CheckRaster(format);
  if (why.empty() && format.bits_per_sample == 16) why = "PDF pages hold 1-bit and 8-bit samples only";
  if (!why.empty()) {
    error_ = why;  // the document stays usable: nothing was written
    return false;
  }
  const double dpi = format.dpi != 0 ? format.dpi : kPointsPerInch;
  const double width = format.width * kPointsPerInch / dpi;
  const double height = format.height * kPointsPerInch / dpi;
  auto page = std::make_unique<PageImage>(format, jpeg_quality_);
  if (!page->Begin(&why)) {
    error_ = why;
    return false;
  }
  if (document_ == nullptr) {
    document_ = cairo_pdf_surface_create_for_stream(CairoOutput::Write, this, width, height);
    if (!CheckCairo()) return false;
    cairo_pdf_surface_set_metadata(document_, CAIRO_PDF_METADATA_CREATOR, "KORVAL");
    width_ = width;
    height_ = height;
  } else if (width != width_ || height != height_) {
    // cairo 1.16 clips a page whose size differs from the first one's to
    // whole points: such a page may lose up to a point at its right and
    // bottom edges. A scan's pages share one size.
    cairo_pdf_surface_set_size(document_, width, height);
    width_ = width;
    height_ = height;
  }
  page_ = std::move(page);
  return Written();
}

bool PdfWriter::AddRows(const unsigned char* rows, std::uint32_t count) {
  if (broken_) return false;
  if (page_ == nullptr) return Fail("no page is begun");
  std::string why;
  return page_->AddRows(rows, count, &why) || Fail(why);
}

bool PdfWriter::EndPage() {
  if (broken_) return false;
  if (page_ == nullptr) return Fail("no page is begun");
  std::string why;
  cairo_surface_t* image = page_->Finish(&why);
  if (image == nullptr) return Fail(why);
  const RasterFormat& format = page_->format();
  const double scale = kPointsPerInch / (format.dpi != 0 ? format.dpi : kPointsPerInch);
  cairo_t* cr = cairo_create(document_);
  cairo_scale(cr, scale, scale);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
  // Pixels as scanned: no smoothing (PDF's /Interpolate) when shown.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  if (format.bits_per_sample == 1) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_mask(cr, pattern);
  } else {
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
  }
  cairo_pattern_destroy(pattern);
  cairo_show_page(cr);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  page_.reset();
  if (status != CAIRO_STATUS_SUCCESS) return Fail(std::string("cairo: ") + cairo_status_to_string(status));
  // cairo keeps what it writes of a page until the page's resources are
  // emitted; a flush hands them to the sink now.
  cairo_surface_flush(document_);
  if (!Written()) return false;
  ++pages_;
  return true;
}

void PdfWriter::DropPage() { page_.reset(); }

bool PdfWriter::Finish() {
  if (broken_) return false;
  if (page_ != nullptr) return Fail("the last page is not ended");
  if (pages_ == 0) return Fail("a PDF document needs a page");
  cairo_surface_finish(document_);
  // cairo does not report a failed write of the document's last bytes.
  if (!Written()) return false;
  broken_ = true;  // finished: nothing more is written
  return true;
}

namespace {

class PdfPageEncoder : public ImageEncoder {
 public:
  PdfPageEncoder(PdfWriter* document, bool last_page) : document_(document), last_page_(last_page) {}

  bool Begin(const RasterFormat& format, ByteSink* sink) override {
    document_->Attach(sink);
    return document_->BeginPage(format) || Fail(document_->error());
  }
  bool AddRows(const unsigned char* rows, std::uint32_t count) override {
    return document_->AddRows(rows, count) || Fail(document_->error());
  }
  bool Finish() override {
    if (!document_->EndPage()) return Fail(document_->error());
    return !last_page_ || document_->Finish() || Fail(document_->error());
  }

 private:
  PdfWriter* document_;
  bool last_page_;
};

}  // namespace

std::unique_ptr<ImageEncoder> MakePdfPageEncoder(PdfWriter* document, bool last_page) {
  return std::make_unique<PdfPageEncoder>(document, last_page);
}

}  // namespace korval::encoders
