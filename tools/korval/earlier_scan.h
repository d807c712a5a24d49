// SPDX-License-Identifier: MIT
// Files of an earlier scan in the output folder: pages of this scan replace
// those of their name, the others stay, and the user is told which.
#ifndef KORVAL_TOOLS_KORVAL_EARLIER_SCAN_H_
#define KORVAL_TOOLS_KORVAL_EARLIER_SCAN_H_

#include <string>
#include <vector>

namespace korval::tool {

// The names in `folder` that a scan writes (page-NNN.EXT, core-page-001.tif),
// sorted; empty when there are none or the folder cannot be read.
std::vector<std::string> ScanFilesIn(const std::string& folder);

// One line about the files `before` (ScanFilesIn before the scan) after a
// scan that wrote `outputs` (paths in `folder`): how many were replaced and
// which were left from the earlier scan. Empty when `before` is empty.
std::string EarlierScanNote(const std::string& folder, const std::vector<std::string>& before,
                            const std::vector<std::string>& outputs);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_EARLIER_SCAN_H_
