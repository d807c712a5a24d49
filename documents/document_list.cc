// SPDX-License-Identifier: MIT
#include "documents/document_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korval::documents {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder's regular, not hidden files; false with `*error` set when it
// cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>* files, std::string* error) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    *error = folder + ": cannot list the folder: " + std::strerror(errno);
    return false;
  }
  while (const dirent* item = ::readdir(dir)) {
    if (item->d_name[0] == '.') continue;
    std::string path = folder + "/" + item->d_name;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files->push_back(item->d_name);
  }
  ::closedir(dir);
  std::sort(files->begin(), files->end(), NaturalLess);
  for (std::string& name : *files) name = folder + "/" + name;
  return true;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t end_a = i, end_b = j;
      while (end_a < a.size() && IsDigit(a[end_a])) ++end_a;
      while (end_b < b.size() && IsDigit(b[end_b])) ++end_b;
      // Without leading zeros the longer number is the larger one.
      if (end_a - i != end_b - j) return end_a - i < end_b - j;
      int order = a.compare(i, end_a - i, b, j, end_b - j);
      if (order != 0) return order < 0;
      i = end_a;
      j = end_b;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal by value ("p01" and "p1"): a stable tie-break
}

DocumentEntry ParseDocumentArgument(const std::string& argument) {
  DocumentEntry entry;
  entry.path = argument;
  std::size_t colon = argument.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == argument.size() || Exists(argument)) return entry;
  std::uint32_t page = 0;
  for (std::size_t k = colon + 1; k < argument.size(); ++k) {
    if (!IsDigit(argument[k]) || page > 100000) return entry;
    page = page * 10 + static_cast<std::uint32_t>(argument[k] - '0');
  }
  if (page == 0) return entry;
  entry.path = argument.substr(0, colon);
  entry.page = page;
  return entry;
}

std::vector<DocumentEntry> ExpandDocuments(const std::vector<std::string>& arguments) {
  std::vector<DocumentEntry> entries;
  for (const std::string& argument : arguments) {
    if (!IsFolder(argument)) {
      entries.push_back(ParseDocumentArgument(argument));
      continue;
    }
    std::vector<std::string> files;
    std::string error;
    if (!ListFolder(argument, &files, &error)) {
      entries.push_back(DocumentEntry{argument, 0, error});
    }
    for (std::string& file : files) entries.push_back(DocumentEntry{std::move(file), 0, {}, true});
  }
  return entries;
}

}  // namespace korval::documents
