// SPDX-License-Identifier: MIT
// One page of a document as a scan side: decoded (or, for PDF, rendered at
// the scan's resolution) by libvips, composited on white paper, brought to
// the scan's resolution, mode and area, and read in batches of lines from
// the top. A raster page is decoded whole when it is opened, into one
// buffer of the scan's page (the decoded document is not held beside it),
// so that damaged data fails the page before its first line; a PDF page's
// lines are drawn as they are asked for.
#ifndef KORVAL_DOCUMENTS_RENDERED_PAGE_H_
#define KORVAL_DOCUMENTS_RENDERED_PAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/page_source.h"

namespace korval::documents {

// Resolution assumed for a raster document that records none.
constexpr double kDefaultDocumentDpi = 300.0;

// The number of pages of `path` (1 for a single image). False with
// `*error` ("PATH: cause") when the file is no readable document.
bool CountDocumentPages(const std::string& path, std::uint32_t* pages, std::string* error);

// Whether `path` holds none of the document formats by its content: a
// readable regular file no loader takes. False for a document, and for a
// file that cannot be read (its scan then fails naming the cause).
bool IsNoDocument(const std::string& path);

class RenderedPage {
 public:
  RenderedPage() = default;
  ~RenderedPage();
  RenderedPage(const RenderedPage&) = delete;
  RenderedPage& operator=(const RenderedPage&) = delete;

  // Prepares page `page` (from 1) of `path` for `request`: a raster page is
  // decoded here (after its header's declared size is checked), a PDF
  // page's header read. False with `*error` ("PATH: cause") when the page
  // cannot be produced.
  bool Open(const std::string& path, std::uint32_t page, const sim::PageRequest& request, std::string* error);
  // Lines `first` .. `first + count - 1` in the scanner's packed layout
  // (`line_bytes` each, the request's packed width), asked for in order.
  bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string* error);
  void Close();

 private:
  struct Pipeline;
  Pipeline* pipeline_ = nullptr;
  std::string path_;
  sim::PageRequest request_;
};

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_RENDERED_PAGE_H_
