// SPDX-License-Identifier: MIT
#include "tools/korval/pdf_document.h"

namespace korval::tool {

bool PdfDocument::Open(const std::string& path) {
  path_ = path;
  writer_.Attach(&file_);
  return file_.Open(path);
}

std::unique_ptr<encoders::ImageEncoder> PdfDocument::NextPage() {
  return writer_.NextPage(false);
}

bool PdfDocument::Commit() {
  writer_.DropPage();
  if (writer_.Finish() && file_.Commit()) return true;
  file_.Discard();
  return false;
}

}  // namespace korval::tool
