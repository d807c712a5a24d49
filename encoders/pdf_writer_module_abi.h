// SPDX-License-Identifier: MIT
// The entry point of the PDF module (korval-pdf.so), which holds PdfWriter
// and with it cairo (and cairo's X11, fontconfig and FreeType): a program
// loads it only to write a PDF. Module and caller are built together.
#ifndef KORVAL_ENCODERS_PDF_WRITER_MODULE_ABI_H_
#define KORVAL_ENCODERS_PDF_WRITER_MODULE_ABI_H_

#include <memory>

#include "encoders/pdf_writer.h"

#define KORVAL_PDF_MODULE_FILE "korval-pdf.so"
#define KORVAL_PDF_MODULE_ENTRY "korval_pdf_entry"

namespace korval::encoders {

// PdfWriter's calls that reach cairo.
struct PdfWriterCalls {
  PdfWriter* (*create)(int jpeg_quality);
  void (*destroy)(PdfWriter* writer);
  std::unique_ptr<ImageEncoder> (*page_encoder)(PdfWriter* writer, bool last_page);
  void (*drop_page)(PdfWriter* writer);
  bool (*finish)(PdfWriter* writer);
};

}  // namespace korval::encoders

extern "C" {
using KorvalPdfEntry = const korval::encoders::PdfWriterCalls* (*)();
}

#endif  // KORVAL_ENCODERS_PDF_WRITER_MODULE_ABI_H_
