// SPDX-License-Identifier: MIT
// The document source as a loadable module, for front ends that load it
// only when the user names documents: the SANE backend is opened by every
// SANE front end, and libvips with its decoders and poppler is a large tree
// of libraries to load into each of them for nothing.
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "documents/document_source.h"
#include "documents/document_module_abi.h"

extern "C" __attribute__((visibility("default"))) korval::sim::PageSource* korval_documents_make_source(
    const char* const* arguments, std::size_t count) {
  try {
    std::vector<std::string> list(arguments, arguments + count);
    return new korval::documents::DocumentSource(list);
  } catch (...) {
    return nullptr;
  }
}
