// SPDX-License-Identifier: MIT
// The one PDF file of `korval scan --format pdf`: each delivered page is
// added to it as its rows come, and the file appears under its name, with
// every page delivered so far, only when the document is committed. The
// PDF writer is loaded (with cairo) only for such a document.
#ifndef KORVAL_TOOLS_KORVAL_PDF_DOCUMENT_H_
#define KORVAL_TOOLS_KORVAL_PDF_DOCUMENT_H_

#include <memory>
#include <string>

#include "encoders/image_encoder.h"
#include "encoders/loaded_pdf_writer.h"
#include "tools/korval/page_output.h"

namespace korval::tool {

class PdfDocument {
 public:
  explicit PdfDocument(int jpeg_quality) : jpeg_quality_(jpeg_quality) {}

  // Loads the PDF writer: false with `*error` set. Before the other calls.
  bool Load(std::string* error) { return writer_.Load(jpeg_quality_, error); }
  bool Open(const std::string& path);
  const std::string& path() const { return path_; }
  // An encoder that writes its image as the document's next page.
  std::unique_ptr<encoders::ImageEncoder> NextPage();
  encoders::ByteSink* sink() { return &file_; }
  std::uint32_t pages() const { return writer_.pages(); }
  // Ends the document with the pages that were ended (an unfinished one is
  // left out) and renames the file into place. False with error() (or
  // file_error_number()) when that fails; the file is removed then.
  bool Commit();
  void Discard() { file_.Discard(); }
  const std::string& error() const { return writer_.error(); }
  int file_error_number() const { return file_.error_number(); }

 private:
  const int jpeg_quality_;
  std::string path_;
  PendingFile file_;
  encoders::LoadedPdfWriter writer_;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_PDF_DOCUMENT_H_
