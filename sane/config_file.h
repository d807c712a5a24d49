// SPDX-License-Identifier: MIT
// korval.conf, found the way SANE backends find their configuration: in
// the folders of SANE_CONFIG_DIR (colon-separated; a trailing colon adds
// the default folders), else in "." and then the installed sane.d folder.
//
// Lines: "device FILE" names a device specification (.ipm) to offer instead
// of the example device built in; several such lines offer several
// devices. A "name NAME" line gives the device above it its SANE name
// (korval:NAME); without one the name is the file's, without its folder
// and extension. "documents FILE-OR-FOLDER" (one or more lines) puts the
// user's documents into the scanner instead of the test page, for every
// device. '#' starts a comment.
//
// The simulated device's behaviour, for every device: "fault LIST" (as
// korval scan --fault takes it, e.g. jam@3,busy:5s), "pacing SPEC" (e.g.
// 30ppm@300,warmup=2s) and "feeder-sheets N". The environment variables
// KORVAL_FAULT, KORVAL_PACING and KORVAL_FEEDER_SHEETS give them for one
// run instead.
#ifndef KORVAL_SANE_CONFIG_FILE_H_
#define KORVAL_SANE_CONFIG_FILE_H_

#include <string>
#include <vector>

namespace korval::sane {

struct ConfiguredDevice {
  std::string file;
  std::string name;
};

struct BackendConfig {
  std::string device_file;  // the first device's file; empty: the built-in example device
  std::vector<ConfiguredDevice> devices;  // in the file's order; empty: the built-in example
  std::vector<std::string> documents;     // empty: the test page
  // The device's behaviour as written (empty: not given); see
  // ApplyBehaviour (behaviour_config.h).
  std::string faults;
  std::string pacing;
  std::string feeder_sheets;
};

// The SANE name of a device file without a "name" line: "korval_sf2" for
// "/usr/share/korval/devices/korval_sf2.ipm".
std::string DeviceNameOf(const std::string& file);

// The folders searched, in order, for `config_dir` (the value of
// SANE_CONFIG_DIR, or null) and the installed folder `installed`.
std::vector<std::string> ConfigFolders(const char* config_dir, const std::string& installed);

// Reads the first korval.conf found in `folders`; a missing file gives the
// defaults. Unknown lines, a "name" before any device and a name already
// taken are reported on stderr and skipped.
BackendConfig ReadConfig(const std::vector<std::string>& folders);

}  // namespace korval::sane

#endif  // KORVAL_SANE_CONFIG_FILE_H_
