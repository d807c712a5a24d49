// SPDX-License-Identifier: MIT
// A PDF document of scanned pages, written page by page through cairo's PDF
// surface: each page is one image at the scanned resolution, on a page of
// the scanned size in points. Colour and grey pages are JPEG-encoded here
// (libjpeg-turbo) and embedded unchanged; line art stays lossless (a 1-bit
// Flate stencil painted black on a white page). Each page's objects reach the sink when the page ends, so a
// document streams while later pages are still being scanned; the
// cross-reference table and trailer follow at Finish.
//
// Use: BeginPage, AddRows until the page is full, EndPage; repeat; Finish.
// The sink may be changed between pages (Attach): a network stream hands
// each page's bytes to the response that is open. One thread at a time.
#ifndef KORVAL_ENCODERS_PDF_WRITER_H_
#define KORVAL_ENCODERS_PDF_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoders/image_encoder.h"

typedef struct _cairo_surface cairo_surface_t;

namespace korval::encoders {

class PdfWriter {
 public:
  // `jpeg_quality` 1..100 for the colour and grey pages.
  explicit PdfWriter(int jpeg_quality);
  // Writes nothing more: a document not finished stays cut short.
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Where the next bytes go (it must outlive its use).
  void Attach(ByteSink* sink) { sink_ = sink; }

  // A page of `format`: 1-bit, 8-bit grey or 8-bit RGB (16-bit samples are
  // refused); `format.dpi` sets the page size (0 counts as 72 dpi). A page
  // of another size than the one before loses up to one point at its right
  // and bottom edges (cairo 1.16 clips it to whole points).
  bool BeginPage(const RasterFormat& format);
  bool AddRows(const unsigned char* rows, std::uint32_t count);
  // Writes the page. False when rows are missing or writing failed.
  bool EndPage();
  // Leaves out the page begun and not ended, if any (a cancelled scan's
  // last page), so that the document can still be finished.
  void DropPage();
  // Ends the document (at least one page). After a failure nothing more is
  // written; the bytes already written are not a valid document.
  bool Finish();

  std::uint32_t pages() const { return pages_; }
  // Why the last call failed ("the sink failed" when it did).
  const std::string& error() const { return error_; }

 private:
  class PageImage;
  friend struct CairoOutput;
  bool Fail(std::string message);
  bool CheckCairo();
  // False (and failed) when the sink or cairo has failed.
  bool Written();

  const int jpeg_quality_;
  ByteSink* sink_ = nullptr;
  cairo_surface_t* document_ = nullptr;
  std::unique_ptr<PageImage> page_;
  double width_ = 0.0;  // of the current page, in points
  double height_ = 0.0;
  std::uint32_t pages_ = 0;
  bool sink_failed_ = false;
  bool broken_ = false;
  std::string error_;
};

// One page of `document` as an ImageEncoder, for code that writes a page
// through that interface: Begin attaches `sink` and begins the page,
// Finish ends it, and for the last page (`last_page`) ends the document.
std::unique_ptr<ImageEncoder> MakePdfPageEncoder(PdfWriter* document, bool last_page);

}  // namespace korval::encoders

#endif  // KORVAL_ENCODERS_PDF_WRITER_H_
