// SPDX-License-Identifier: MIT
// The user's documents for the SANE backend, from the document module
// (korval-documents.so), which is loaded the first time documents are named
// and then stays loaded: beside the backend in the build tree, else in the
// installed module folder.
#ifndef KORVAL_SANE_DOCUMENT_LOADER_H_
#define KORVAL_SANE_DOCUMENT_LOADER_H_

#include <memory>
#include <string>
#include <vector>

#include "sim/page_source.h"

namespace korval::sane {

// A page source over `documents`, or null with `*error` set when the
// module cannot be loaded (a build without libvips has none).
std::unique_ptr<sim::PageSource> LoadDocumentSource(const std::vector<std::string>& documents, std::string* error);

}  // namespace korval::sane

#endif  // KORVAL_SANE_DOCUMENT_LOADER_H_
