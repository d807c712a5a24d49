// SPDX-License-Identifier: MIT
#include "documents/make_document_source.h"

#include "documents/document_module_abi.h"
#include "util/module_loader.h"

namespace korval::documents {

std::unique_ptr<sim::PageSource> MakeDocumentSource(const std::vector<std::string>& arguments, std::string* error) {
#ifdef KORVAL_HAVE_DOCUMENT_MODULE
  const util::ModuleSpec module = {KORVAL_DOCUMENTS_MODULE_FILE, KORVAL_DOCUMENTS_MODULE_ENTRY, "scan documents",
                                   KORVAL_DOCUMENTS_MODULE_PACKAGE};
  auto make = reinterpret_cast<KorvalDocumentsMakeSource>(util::LoadModuleEntry(module, error));
  if (make == nullptr) return nullptr;
  std::vector<const char*> list;
  for (const std::string& argument : arguments) list.push_back(argument.c_str());
  std::unique_ptr<sim::PageSource> source(make(list.data(), list.size()));
  if (!source) *error = util::ModuleMessage(module, "the document source could not be made");
  return source;
#else
  (void)arguments;
  *error = "this build cannot scan documents: it was made without libvips";
  return nullptr;
#endif
}

}  // namespace korval::documents
