// SPDX-License-Identifier: MIT
// The one call a front end makes to put the user's documents into the
// simulated scanner, whether or not this build can read them.
#ifndef KORVAL_DOCUMENTS_MAKE_DOCUMENT_SOURCE_H_
#define KORVAL_DOCUMENTS_MAKE_DOCUMENT_SOURCE_H_

#include <memory>
#include <string>
#include <vector>

#include "sim/page_source.h"

namespace korval::documents {

// A page source over `arguments` (FILE, FILE:PAGE or FOLDER each; see
// document_source.h), or null with `*error` set when the document module
// is not installed (the message names its package) or cannot be loaded,
// or this build was made without libvips.
std::unique_ptr<sim::PageSource> MakeDocumentSource(const std::vector<std::string>& arguments, std::string* error);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_MAKE_DOCUMENT_SOURCE_H_
