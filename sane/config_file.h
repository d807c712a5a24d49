// SPDX-License-Identifier: MIT
// korval.conf, found the way SANE backends find their configuration: in
// the folders of SANE_CONFIG_DIR (colon-separated; a trailing colon adds
// the default folders), else in "." and then the installed sane.d folder.
//
// Lines: "device FILE" names a device specification (.ipm) to load instead
// of the example device built in; "documents FILE-OR-FOLDER" (one or more
// lines) puts the user's documents into the scanner instead of the test
// page; '#' starts a comment.
#ifndef KORVAL_SANE_CONFIG_FILE_H_
#define KORVAL_SANE_CONFIG_FILE_H_

#include <string>
#include <vector>

namespace korval::sane {

struct BackendConfig {
  std::string device_file;  // empty: the built-in example device
  std::vector<std::string> documents;  // empty: the test page
};

// The folders searched, in order, for `config_dir` (the value of
// SANE_CONFIG_DIR, or null) and the installed folder `installed`.
std::vector<std::string> ConfigFolders(const char* config_dir, const std::string& installed);

// Reads the first korval.conf found in `folders`; a missing file gives the
// defaults. Unknown lines are reported on stderr and skipped.
BackendConfig ReadConfig(const std::vector<std::string>& folders);

}  // namespace korval::sane

#endif  // KORVAL_SANE_CONFIG_FILE_H_
