// SPDX-License-Identifier: MIT
// What the user puts into the simulated scanner: each argument is a file
// (all its pages), FILE:PAGE (that page only) or a folder (its files in
// natural order, "page2" before "page10").
#ifndef KORVAL_DOCUMENTS_DOCUMENT_LIST_H_
#define KORVAL_DOCUMENTS_DOCUMENT_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korval::documents {

// One file of the stack, or one page of it.
struct DocumentEntry {
  std::string path;
  std::uint32_t page = 0;  // from 1; 0: every page of the file
  // Set when the argument cannot be used (a folder that cannot be
  // listed): taking this entry fails with this reason.
  std::string error;
  // Found in a folder rather than named: a file there that is no document
  // by its content (a README, a .DS_Store) is skipped, not scanned.
  bool in_folder = false;
};

// Splits "FILE:PAGE" when FILE:PAGE itself is no file and PAGE is a page
// number from 1; otherwise the whole argument is the file (page 0).
DocumentEntry ParseDocumentArgument(const std::string& argument);

// The entries of `arguments` in order, folders expanded into their regular,
// not hidden files in natural order (an empty folder adds none).
std::vector<DocumentEntry> ExpandDocuments(const std::vector<std::string>& arguments);

// Natural order: runs of digits compare by value, everything else by byte.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_DOCUMENT_LIST_H_
