// SPDX-License-Identifier: MIT
#include "encoders/loaded_pdf_writer.h"

#include "util/module_loader.h"

namespace korval::encoders {

LoadedPdfWriter::~LoadedPdfWriter() {
  if (writer_ != nullptr) calls_->destroy(writer_);
}

bool LoadedPdfWriter::Load(int jpeg_quality, std::string* error) {
  if (writer_ != nullptr) return true;
  const util::ModuleSpec module = {KORVAL_PDF_MODULE_FILE, KORVAL_PDF_MODULE_ENTRY, "write PDF documents",
                                   KORVAL_PDF_MODULE_PACKAGE};
  auto entry = reinterpret_cast<KorvalPdfEntry>(util::LoadModuleEntry(module, error));
  if (entry == nullptr) return false;
  calls_ = entry();
  writer_ = calls_->create(jpeg_quality);
  return true;
}

}  // namespace korval::encoders
