// SPDX-License-Identifier: MIT
#include "documents/pdf_page_image.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "documents/document_bounds.h"
#include "documents/pdf_recording.h"

namespace korval::documents {

namespace {

// poppler parses and interprets the whole page for every drawing (clipping
// saves the drawing, not the parsing and the decoding of images), so a
// page is recorded once, a recording a band (pdf_recording.h), and each
// band replays its own. The recordings may take kRecordingBytes; a page
// that outgrows that is drawn by poppler band by band instead, in bands as
// tall as kDrawnBandBytes allow (a whole A4 page up to 400 dpi in one band,
// three at 600 dpi). Replayed bands are smaller: a band's recording keeps
// what touches it, and bands of 8 MiB replay fastest (a page of 60000
// shapes at 300 dpi: 0.9 s in 845 lines, 1.1 s in 16 MiB, 1.3 s in one
// band; more, smaller recordings cost more at their seams). Bands are at
// least 512 lines.
//
// A page is recorded whole, so what poppler draws through pictures of its
// own (a soft mask, a transparency group) is as large as the window, not
// the band: only a window of up to kRecordedWindowBytes (4 bytes a pixel:
// A4 and Letter at 600 dpi, a 50 mm film area at 2400 dpi) is recorded, a
// larger one drawn band by band.
constexpr std::size_t kRecordingBytes = std::size_t{128} << 20;
constexpr std::int64_t kRecordedWindowBytes = std::int64_t{192} << 20;
constexpr std::int64_t kDrawnBandBytes = std::int64_t{64} << 20;
constexpr std::int64_t kReplayedBandBytes = std::int64_t{8} << 20;
constexpr int kMinBandLines = 512;

std::atomic<std::size_t> g_recording_bytes{kRecordingBytes};

// The lines of a band of `bytes` of a window `width` pixels wide (cairo's
// ARGB32 is 4 bytes a pixel), never more than the window's height.
int BandLines(std::int64_t bytes, std::int64_t width, std::int64_t height) {
  const std::int64_t lines = std::max<std::int64_t>(kMinBandLines, bytes / (4 * std::max<std::int64_t>(width, 1)));
  return static_cast<int>(std::min(lines, height));
}

std::string Take(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "poppler gave no reason";
  if (error != nullptr) g_error_free(error);
  return text;
}

PopplerDocument* OpenDocument(const std::string& path, std::string* error) {
  GError* failure = nullptr;
  // A file URI needs an absolute path; a relative one is the working
  // folder's, as for every other document.
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  gchar* uri = g_filename_to_uri(absolute, nullptr, &failure);
  g_free(absolute);
  if (uri == nullptr) {
    *error = Take(failure);
    return nullptr;
  }
  PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &failure);
  g_free(uri);
  if (document == nullptr) *error = Take(failure);
  return document;
}

std::atomic<std::uint64_t> g_interpretations{0};

// A resolution as users write it: "300", "299.5".
std::string DpiText(double dpi) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", dpi);
  return text;
}

// What the image's pixels come from; freed when the image closes.
struct PdfPage {
  PopplerDocument* document = nullptr;
  PopplerPage* page = nullptr;
  double scale = 1.0;               // pixels per point
  PdfWindow window;                 // the part of the page the image shows
  std::size_t recording_bytes = 0;  // what the recordings may take
  std::mutex lock;                  // one band at a time
  bool recorded = false;            // recording was tried
  PageRecording recording;          // the bands recorded, or empty: drawn band by band
  int band_lines = 0;               // see BandLines
  cairo_surface_t* band = nullptr;
  int band_top = -1;
  double width_pt = 0;
  double height_pt = 0;

  ~PdfPage() {
    if (band != nullptr) cairo_surface_destroy(band);
    if (page != nullptr) g_object_unref(page);
    if (document != nullptr) g_object_unref(document);
  }

  // Points to the window's pixels.
  cairo_matrix_t ToWindow() const {
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, static_cast<double>(-window.left), static_cast<double>(-window.top));
    cairo_matrix_scale(&matrix, scale, scale);
    return matrix;
  }

  // Records the page once, before the first band, and sizes the bands for
  // replaying or for drawing.
  void Record() {
    if (recorded) return;
    recorded = true;
    band_lines = BandLines(kReplayedBandBytes, window.width, window.height);
    if (4 * window.width * window.height > kRecordedWindowBytes ||
        !recording.Record(page, ToWindow(), static_cast<int>(window.width), static_cast<int>(window.height),
                          band_lines, recording_bytes)) {
      band_lines = BandLines(kDrawnBandBytes, window.width, window.height);
    }
    ++g_interpretations;
  }

  // Draws the band that starts at line `top` of the window on white paper:
  // on a clear band, then paper behind it, which is how pdftocairo's
  // pictures come out (cairo blends antialiased edges onto clear pixels,
  // replaying a recording as well, a little differently than onto white).
  bool Render(int top) {
    if (band == nullptr) {
      band = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(window.width), band_lines);
    }
    if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) return false;
    cairo_t* cr = cairo_create(band);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (!recording.empty()) {
      cairo_set_source_surface(cr, recording.Band(top / band_lines), 0, -top);
      cairo_paint(cr);
    } else {
      const cairo_matrix_t to_window = ToWindow();
      cairo_translate(cr, 0, -top);
      cairo_transform(cr, &to_window);
      poppler_page_render(page, cr);
      ++g_interpretations;
      cairo_identity_matrix(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(band);
    band_top = ok ? top : -1;
    return ok;
  }
};

void ClosePage(VipsImage*, gpointer data) { delete static_cast<PdfPage*>(data); }

// Fills `region` from the bands that cover it (a band's pixels are opaque:
// cairo's ARGB32 is a 32-bit 0xAARRGGBB word a pixel).
int Generate(VipsRegion* region, void*, void* a, void*, gboolean*) {
  auto* pdf = static_cast<PdfPage*>(a);
  const VipsRect& rect = region->valid;
  std::lock_guard<std::mutex> hold(pdf->lock);
  pdf->Record();
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    const int top = y / pdf->band_lines * pdf->band_lines;
    if (pdf->band_top != top && !pdf->Render(top)) {
      vips_error("korval", "%s", "poppler cannot draw the page");
      return -1;
    }
    const unsigned char* row = cairo_image_surface_get_data(pdf->band) +
                               static_cast<std::size_t>(y - top) * cairo_image_surface_get_stride(pdf->band);
    auto* out = reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(region, rect.left, y));
    for (int x = rect.left; x < rect.left + rect.width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + 4 * static_cast<std::size_t>(x), 4);
      *out++ = static_cast<unsigned char>(pixel >> 16);
      *out++ = static_cast<unsigned char>(pixel >> 8);
      *out++ = static_cast<unsigned char>(pixel);
    }
  }
  return 0;
}

}  // namespace

bool CountPdfPages(const std::string& path, std::uint32_t* pages, std::string* error) {
  PopplerDocument* document = OpenDocument(path, error);
  if (document == nullptr) return false;
  const int count = poppler_document_get_n_pages(document);
  g_object_unref(document);
  if (count < 1) {
    *error = "holds no pages";
    return false;
  }
  *pages = static_cast<std::uint32_t>(count);
  return true;
}

std::uint64_t PdfPageInterpretations() { return g_interpretations.load(); }

void SetPdfRecordingBudget(std::size_t bytes) { g_recording_bytes = bytes; }

VipsImage* OpenPdfPage(const std::string& path, std::uint32_t page, double dpi, const PdfWindow& wanted,
                       PdfWindow* got, std::string* error) {
  auto* pdf = new PdfPage;
  pdf->document = OpenDocument(path, error);
  if (pdf->document == nullptr) {
    delete pdf;
    return nullptr;
  }
  const int count = poppler_document_get_n_pages(pdf->document);
  if (count < 1 || page >= static_cast<std::uint32_t>(count)) {
    *error = count < 1 ? "holds no pages" : "has no page " + std::to_string(page + 1);
    delete pdf;
    return nullptr;
  }
  pdf->page = poppler_document_get_page(pdf->document, static_cast<int>(page));
  if (pdf->page != nullptr) poppler_page_get_size(pdf->page, &pdf->width_pt, &pdf->height_pt);
  pdf->scale = dpi / 72.0;
  pdf->recording_bytes = g_recording_bytes.load();
  const double page_width = std::round(pdf->width_pt * pdf->scale);
  const double page_height = std::round(pdf->height_pt * pdf->scale);
  // The window cut to the page, at least one pixel at its edge; checked
  // before anything is drawn (or the values converted).
  auto cut = [](double extent, std::int64_t from, std::int64_t length, std::int64_t* at, std::int64_t* size) {
    const double start = std::clamp(static_cast<double>(from), 0.0, std::max(extent - 1.0, 0.0));
    const double end = std::clamp(static_cast<double>(from) + static_cast<double>(length), start + 1.0,
                                  std::max(extent, start + 1.0));
    *at = static_cast<std::int64_t>(start);
    *size = end - start <= 1e9 ? static_cast<std::int64_t>(end - start) : 0;
  };
  PdfWindow& window = pdf->window;
  const bool sized = page_width >= 1 && page_width <= 1e9 && page_height >= 1 && page_height <= 1e9;
  if (sized) {
    cut(page_width, wanted.left, wanted.width, &window.left, &window.width);
    cut(page_height, wanted.top, wanted.height, &window.top, &window.height);
  }
  std::string why = CheckDeclaredSize(sized ? window.width : 0, sized ? window.height : 0, 3);
  if (pdf->page == nullptr || !why.empty()) {
    *error = pdf->page == nullptr ? "has an unreadable page" : "the area at " + DpiText(dpi) + " dpi: " + why;
    delete pdf;
    return nullptr;
  }
  *got = window;
  VipsImage* image = vips_image_new();
  vips_image_init_fields(image, static_cast<int>(window.width), static_cast<int>(window.height), 3,
                         VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, dpi / 25.4, dpi / 25.4);
  g_signal_connect(image, "close", G_CALLBACK(ClosePage), pdf);
  if (vips_image_pipelinev(image, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) != 0 ||
      vips_image_generate(image, nullptr, Generate, nullptr, pdf, nullptr) != 0) {
    *error = vips_error_buffer();
    vips_error_clear();
    g_object_unref(image);
    return nullptr;
  }
  return image;
}

}  // namespace korval::documents
