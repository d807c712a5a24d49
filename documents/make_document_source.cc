// SPDX-License-Identifier: MIT
#include "documents/make_document_source.h"

#include "documents/document_source.h"

namespace korval::documents {

std::unique_ptr<sim::PageSource> MakeDocumentSource(const std::vector<std::string>& arguments, std::string*) {
  return std::make_unique<DocumentSource>(arguments);
}

}  // namespace korval::documents
