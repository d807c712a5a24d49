// SPDX-License-Identifier: MIT
// The one entry point of the document module (korval-documents.so): a new
// document source over `count` arguments (FILE, FILE:PAGE or FOLDER each),
// or null when it cannot be made. The caller owns the source and deletes
// it through its virtual destructor; module and caller are built together.
#ifndef KORVAL_DOCUMENTS_DOCUMENT_MODULE_ABI_H_
#define KORVAL_DOCUMENTS_DOCUMENT_MODULE_ABI_H_

#include <cstddef>

#include "sim/page_source.h"

#define KORVAL_DOCUMENTS_MODULE_FILE "korval-documents.so"
#define KORVAL_DOCUMENTS_MODULE_ENTRY "korval_documents_make_source"

extern "C" {
using KorvalDocumentsMakeSource = korval::sim::PageSource* (*)(const char* const* arguments, std::size_t count);
}

#endif  // KORVAL_DOCUMENTS_DOCUMENT_MODULE_ABI_H_
