// SPDX-License-Identifier: MIT
// A build without libvips scans the test page only.
#include "documents/make_document_source.h"

namespace korval::documents {

std::unique_ptr<sim::PageSource> MakeDocumentSource(const std::vector<std::string>&, std::string* error) {
  *error = "this build cannot scan documents: it was made without libvips";
  return nullptr;
}

}  // namespace korval::documents
