// SPDX-License-Identifier: MIT
#include "documents/pdf_page_image.h"

#include <cairo.h>
#include <poppler.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "documents/document_bounds.h"

namespace korval::documents {

namespace {

// Lines rendered at a time: 10 MiB at 600 dpi on A4.
constexpr int kBandLines = 512;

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

// What the image's pixels come from; freed when the image closes.
struct PdfPage {
  PopplerDocument* document = nullptr;
  PopplerPage* page = nullptr;
  double scale = 1.0;  // pixels per point
  int width = 0;
  int height = 0;
  std::mutex lock;  // poppler draws one band at a time
  cairo_surface_t* band = nullptr;
  int band_top = -1;

  ~PdfPage() {
    if (band != nullptr) cairo_surface_destroy(band);
    if (page != nullptr) g_object_unref(page);
    if (document != nullptr) g_object_unref(document);
  }

  // Draws the band that starts at line `top` on white paper.
  bool Render(int top) {
    if (band == nullptr) band = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, kBandLines);
    if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) return false;
    cairo_t* cr = cairo_create(band);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, 0, -top);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(band);
    band_top = ok ? top : -1;
    return ok;
  }
};

void ClosePage(VipsImage*, gpointer data) { delete static_cast<PdfPage*>(data); }

// Fills `region` from the bands that cover it (cairo's RGB24 is a 32-bit
// 0xXXRRGGBB word a pixel).
int Generate(VipsRegion* region, void*, void* a, void*, gboolean*) {
  auto* pdf = static_cast<PdfPage*>(a);
  const VipsRect& rect = region->valid;
  std::lock_guard<std::mutex> hold(pdf->lock);
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    const int top = y / kBandLines * kBandLines;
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

VipsImage* OpenPdfPage(const std::string& path, std::uint32_t page, double dpi, std::string* error) {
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
  double width_pt = 0, height_pt = 0;
  if (pdf->page != nullptr) poppler_page_get_size(pdf->page, &width_pt, &height_pt);
  pdf->scale = dpi / 72.0;
  const double width = std::round(width_pt * pdf->scale), height = std::round(height_pt * pdf->scale);
  // The size is checked before anything is drawn (or the values converted).
  std::string why = CheckDeclaredSize(width >= 1 && width <= 1e9 ? static_cast<std::int64_t>(width) : 0,
                                      height >= 1 && height <= 1e9 ? static_cast<std::int64_t>(height) : 0, 3);
  if (pdf->page == nullptr || !why.empty()) {
    *error = pdf->page == nullptr ? "has an unreadable page" : "the page at " + std::to_string(dpi) + " dpi: " + why;
    delete pdf;
    return nullptr;
  }
  pdf->width = static_cast<int>(width);
  pdf->height = static_cast<int>(height);
  VipsImage* image = vips_image_new();
  vips_image_init_fields(image, pdf->width, pdf->height, 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         VIPS_INTERPRETATION_sRGB, dpi / 25.4, dpi / 25.4);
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
