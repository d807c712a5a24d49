// SPDX-License-Identifier: MIT
// One PDF page as a libvips image whose lines poppler renders on demand,
// in bands of a few hundred lines at the scan's resolution: memory for one
// band, not for the page (libvips's own PDF loader keeps tiles of 4000 x
// 4000 pixels, hundreds of megabytes at 600 dpi).
#ifndef KORVAL_DOCUMENTS_PDF_PAGE_IMAGE_H_
#define KORVAL_DOCUMENTS_PDF_PAGE_IMAGE_H_

#include <cstdint>
#include <string>

#include <vips/vips.h>

namespace korval::documents {

// The number of pages of the PDF at `path`; false with `*error` (the
// cause, without the path) when poppler cannot open it.
bool CountPdfPages(const std::string& path, std::uint32_t* pages, std::string* error);

// Page `page` (from 0) of the PDF at `path` at `dpi`, three 8-bit sRGB
// bands on white paper, its size the page's size at that resolution. Null
// with `*error` (the cause, without the path) on failure. The image owns
// the document; the caller unrefs it.
VipsImage* OpenPdfPage(const std::string& path, std::uint32_t page, double dpi, std::string* error);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_PDF_PAGE_IMAGE_H_
