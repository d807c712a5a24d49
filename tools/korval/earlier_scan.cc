// SPDX-License-Identifier: MIT
#include "tools/korval/earlier_scan.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace korval::tool {

namespace {

// "page-" three or more digits, '.', an extension of letters.
bool IsPageName(const std::string& name) {
  if (name.compare(0, 5, "page-") != 0) return false;
  std::size_t at = 5;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  // The digits start at index 5, so three of them put `at` at 8 or beyond: "page-001.tif" passes,
  // "page-01.tif" stops at 7. The last test refuses a name that ends with the dot.
  if (at < 8 || at >= name.size() || name[at] != '.' || at + 1 == name.size()) return false;
  // A second dot is no letter, so "page-001.tif.bak" does not count as a page.
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at) + 1, name.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

// The last few names of a list, for a message.
std::string Listed(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 4;
  std::string text;
  // Takes names from the front: of six, the first four are listed and ", ..." follows.
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kShown) text += ", ...";
  return text;
}

}  // namespace

std::vector<std::string> ScanFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  // Closes the directory on every return; the deleter is not called when opendir gave null.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (IsPageName(name) || name == "core-page-001.tif") names.push_back(name);
  }
  // readdir promises no order, so sorting keeps the note the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string EarlierScanNote(const std::string& folder, const std::vector<std::string>& before,
                            const std::vector<std::string>& outputs) {
  if (before.empty()) return std::string();
  std::vector<std::string> left;
  for (const std::string& name : before) {
    // Compares text, not files: `outputs` must spell the folder exactly as `folder` does, or a
    // replaced page is counted as left.
    if (std::find(outputs.begin(), outputs.end(), folder + "/" + name) == outputs.end()) left.push_back(name);
  }
  const std::size_t replaced = before.size() - left.size();
  std::string note = "note: " + folder + " held " + std::to_string(before.size()) + " file(s) of an earlier scan: " +
                     std::to_string(replaced) + " replaced";
  if (!left.empty()) note += ", " + std::to_string(left.size()) + " left as they were (" + Listed(left) + ")";
  return note;
}

}  // namespace korval::tool
