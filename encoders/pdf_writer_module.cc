// SPDX-License-Identifier: MIT
// The PDF writer as a loadable module (see pdf_writer_module_abi.h).
#include "encoders/pdf_writer_module_abi.h"

namespace {

using korval::encoders::PdfWriter;

const korval::encoders::PdfWriterCalls kCalls = {
    [](int jpeg_quality) { return new PdfWriter(jpeg_quality); },
    [](PdfWriter* writer) { delete writer; },
    [](PdfWriter* writer, bool last_page) { return korval::encoders::MakePdfPageEncoder(writer, last_page); },
    [](PdfWriter* writer) { writer->DropPage(); },
    [](PdfWriter* writer) { return writer->Finish(); },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const korval::encoders::PdfWriterCalls* korval_pdf_entry() {
  return &kCalls;
}
