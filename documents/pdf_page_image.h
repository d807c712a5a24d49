// SPDX-License-Identifier: MIT
// One PDF page, or the window of it a scan covers, as a libvips image whose
// lines are drawn on demand at the scan's resolution, in bands: memory for
// a band, not for the page (libvips's own PDF loader keeps tiles of 4000 x
// 4000 pixels, hundreds of megabytes at 600 dpi). poppler parses and
// interprets the page once, into a recording for each band to replay; a page
// whose recordings would outgrow their budget (128 MiB), or a window larger
// than 48 Mpixel (A4 at 600 dpi is 35), is interpreted again for each band
// instead, in bands of up to 64 MiB. Recorded bands show no seams: they
// equal one drawing of the window (pdftocairo's, for paths and text), and
// so do drawn ones but where poppler draws through pictures of its own (a
// soft mask), which it sizes to the band.
#ifndef KORVAL_DOCUMENTS_PDF_PAGE_IMAGE_H_
#define KORVAL_DOCUMENTS_PDF_PAGE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include <vips/vips.h>

namespace korval::documents {

// The number of pages of the PDF at `path`; false with `*error` (the
// cause, without the path) when poppler cannot open it.
bool CountPdfPages(const std::string& path, std::uint32_t* pages, std::string* error);

// The part of a page a scan reads, in pixels at the scan's resolution from
// the page's top-left corner.
struct PdfWindow {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The window `wanted` of page `page` (from 0) of the PDF at `path` at `dpi`,
// cut to the page, three 8-bit sRGB bands on white paper; `*got` is the
// part of the page it shows (at least one pixel, at the page's edge when
// the window misses the page). The size check applies to that part only.
// Null with `*error` (the cause, without the path) on failure. The image
// owns the document; the caller unrefs it.
VipsImage* OpenPdfPage(const std::string& path, std::uint32_t page, double dpi, const PdfWindow& wanted,
                       PdfWindow* got, std::string* error);

// How many times poppler has interpreted a page in this process (for the
// tests: once a page, or once more a band for a page drawn band by band).
std::uint64_t PdfPageInterpretations();

// The memory the recording of a page opened from now on may take (for the
// tests, which make pages go band by band).
void SetPdfRecordingBudget(std::size_t bytes);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_PDF_PAGE_IMAGE_H_
