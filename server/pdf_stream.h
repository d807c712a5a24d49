// SPDX-License-Identifier: MIT
// A job's pages as one PDF document in one response body, as eSCL clients
// fetch PDF: the job's first NextDocument carries the whole document. Each
// page is a PageStream whose encoder adds it to the document, so its bytes
// leave while it is scanned; when it ends the next one is opened, and the
// last page's end writes the document's trailer. A job that completes with
// fewer pages than it announced (its feeder or stack of documents ran
// empty) ends the document after the pages sent.
//
// Thread rule: as PageStream (one connection thread).
#ifndef KORVAL_SERVER_PDF_STREAM_H_
#define KORVAL_SERVER_PDF_STREAM_H_

#include <functional>
#include <memory>

#include "encoders/pdf_writer.h"
#include "server/body_stream.h"
#include "server/page_stream.h"

namespace korval::server {

class PdfStream : public BodyStream {
 public:
  // Waits for the job's next page and opens it with `encoder`; nullptr
  // when the job ended first, setting `*completed` when it ended complete
  // (no page was left) rather than cut short (a cancel, a failed scan).
  using OpenPage = std::function<std::unique_ptr<PageStream>(std::unique_ptr<encoders::ImageEncoder> encoder,
                                                             bool* completed)>;
  // Called once, when a started stream is destroyed.
  using EndCallback = std::function<void()>;

  // `pages` is how many pages the document gets; `first` is open on the
  // first with an encoder of FirstPageEncoder.
  PdfStream(std::unique_ptr<encoders::PdfWriter> document, std::uint32_t pages, OpenPage open_page,
            EndCallback on_end);
  ~PdfStream() override;

  // The encoder of the first page; call once, before Start.
  std::unique_ptr<encoders::ImageEncoder> FirstPageEncoder();
  void Start(std::unique_ptr<PageStream> first) {
    page_ = std::move(first);
    started_ = true;
  }

  long Read(char* out, std::size_t max) override;

 private:
  std::unique_ptr<encoders::ImageEncoder> PageEncoder();
  // Writes the trailer after the pages sent into trailer_; false when the
  // document cannot be ended.
  bool EndEarly();

  // Declared first: the pages' encoders write into it until they are gone.
  std::unique_ptr<encoders::PdfWriter> document_;
  const std::uint32_t pages_;
  std::uint32_t opened_ = 0;
  OpenPage open_page_;
  EndCallback on_end_;
  std::unique_ptr<PageStream> page_;
  bool started_ = false;
  PageStream::BufferSink trailer_;  // of a document ended early, until sent
  std::size_t trailer_sent_ = 0;
  bool ended_early_ = false;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_PDF_STREAM_H_
