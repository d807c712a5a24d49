// SPDX-License-Identifier: MIT
// The one call a front end makes to put the user's documents into the
// simulated scanner, whether or not this build can read them. The reading
// lives in the document module (korval-documents.so, see
// document_module_abi.h), loaded the first time documents are named: the
// SANE backend is opened by every SANE front end and the korval tool runs
// many commands without documents, and libvips with its decoders and
// poppler is a large tree of libraries to load into each for nothing.
#ifndef KORVAL_DOCUMENTS_MAKE_DOCUMENT_SOURCE_H_
#define KORVAL_DOCUMENTS_MAKE_DOCUMENT_SOURCE_H_

#include <memory>
#include <string>
#include <vector>

#include "sim/page_source.h"

namespace korval::documents {

// A page source over `arguments` (FILE, FILE:PAGE or FOLDER each; see
// document_source.h), or null with `*error` set when this build was made
// without libvips, or the module is missing (the message names the package
// to install) or cannot be loaded.
std::unique_ptr<sim::PageSource> MakeDocumentSource(const std::vector<std::string>& arguments, std::string* error);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_MAKE_DOCUMENT_SOURCE_H_
