// SPDX-License-Identifier: MIT
#include "server/pdf_stream.h"

#include <algorithm>
#include <cstring>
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

bool PdfStream::EndEarly() {
  ended_early_ = true;
  document_->Attach(&trailer_);
  return document_->Finish();
}

long PdfStream::Read(char* out, std::size_t max) {
  while (page_ != nullptr) {
    long count = page_->Read(out, max);
    if (count != 0) return count;
    // The page is complete; its end is reported before the next is asked
    // for, so the job counts it and the scanner may go on.
    page_.reset();
    if (opened_ == pages_) return 0;  // the last page wrote the trailer
    bool completed = false;
    page_ = open_page_(PageEncoder(), &completed);
    // No page was left: the pages sent are the whole document.
    if (page_ == nullptr && completed && !EndEarly()) return -1;
  }
  if (!ended_early_) return -1;  // the job ended before its last page: the document is cut short
  const std::size_t count = std::min(max, trailer_.data.size() - trailer_sent_);
  std::memcpy(out, trailer_.data.data() + trailer_sent_, count);
  trailer_sent_ += count;
  return static_cast<long>(count);
}

}  // namespace korval::server
