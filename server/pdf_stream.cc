// SPDX-License-Identifier: MIT
#include "server/pdf_stream.h"

#include <utility>

namespace korval::server {

PdfStream::PdfStream(std::unique_ptr<encoders::PdfWriter> document, std::uint32_t pages, OpenPage open_page,
                     EndCallback on_end)
    : document_(std::move(document)), pages_(pages), open_page_(std::move(open_page)), on_end_(std::move(on_end)) {}

PdfStream::~PdfStream() {
  // The page first: its end is reported while the document still exists.
  page_.reset();
  if (started_ && on_end_) on_end_();
}

std::unique_ptr<encoders::ImageEncoder> PdfStream::PageEncoder() {
  ++opened_;
  return encoders::MakePdfPageEncoder(document_.get(), opened_ == pages_);
}

std::unique_ptr<encoders::ImageEncoder> PdfStream::FirstPageEncoder() { return PageEncoder(); }

long PdfStream::Read(char* out, std::size_t max) {
  while (page_ != nullptr) {
    long count = page_->Read(out, max);
    if (count != 0) return count;
    // The page is complete; its end is reported before the next is asked
    // for, so the job counts it and the scanner may go on.
    page_.reset();
    if (opened_ == pages_) return 0;  // the last page wrote the trailer
    page_ = open_page_(PageEncoder());
  }
  return -1;  // the job ended before its last page: the document is cut short
}

}  // namespace korval::server
