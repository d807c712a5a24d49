// SPDX-License-Identifier: MIT
// PdfWriter (pdf_writer.h) for a program that loads cairo only when it
// writes a PDF: the same calls, through the PDF module.
#ifndef KORVAL_ENCODERS_LOADED_PDF_WRITER_H_
#define KORVAL_ENCODERS_LOADED_PDF_WRITER_H_

#include <memory>
#include <string>

#include "encoders/pdf_writer_module_abi.h"

namespace korval::encoders {

class LoadedPdfWriter {
 public:
  LoadedPdfWriter() = default;
  LoadedPdfWriter(const LoadedPdfWriter&) = delete;
  LoadedPdfWriter& operator=(const LoadedPdfWriter&) = delete;
  ~LoadedPdfWriter();

  // Loads the module and makes the writer; false with `*error` set. The
  // other calls are for a loaded writer.
  bool Load(int jpeg_quality, std::string* error);

  void Attach(ByteSink* sink) { writer_->Attach(sink); }
  std::unique_ptr<ImageEncoder> NextPage(bool last_page) { return calls_->page_encoder(writer_, last_page); }
  void DropPage() { calls_->drop_page(writer_); }
  bool Finish() { return calls_->finish(writer_); }
  std::uint32_t pages() const { return writer_ != nullptr ? writer_->pages() : 0; }
  const std::string& error() const { return writer_->error(); }

 private:
  const PdfWriterCalls* calls_ = nullptr;
  PdfWriter* writer_ = nullptr;
};

}  // namespace korval::encoders

#endif  // KORVAL_ENCODERS_LOADED_PDF_WRITER_H_
