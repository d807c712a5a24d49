// SPDX-License-Identifier: MIT
// The configuration file of `korval serve --config`: a [server] section for
// the front port and what every scanner shares, and one [scanner NAME]
// section per scanner, each key the long name of a serve option:
//
//   [server]
//   listen = 0.0.0.0:8090
//   allow = 192.168.1.0/24
//   documents-folder = /srv/scans      (documents the scenario API may pick)
//   [scanner office]
//   device = /usr/share/korval/devices/korval_ds1.ipm
//   [scanner sheetfed]
//   device = /usr/share/korval/devices/korval_sf2.ipm
//   fault = jam@2
//   [scanner shared]
//   sane-device = all                  (every SANE device, a scanner each)
//
// "#" and ";" start comments; a flag is written bare ("no-announce") or
// with yes/no. Every key is checked as the command line checks its
// option, and a fault comes back as "FILE:LINE: reason".
#ifndef KORVAL_TOOLS_KORVAL_SERVE_CONFIG_H_
#define KORVAL_TOOLS_KORVAL_SERVE_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korval::tool {

struct ConfigEntry {
  std::string key;    // a serve option's long name
  std::string value;  // empty for a flag
  int line = 0;
};

struct ScannerSection {
  std::string name;  // [A-Za-z0-9._-], at most 63 bytes
  int line = 0;
  std::vector<ConfigEntry> entries;
};

struct ServeConfig {
  std::string path;
  std::vector<ConfigEntry> server;  // the [server] section's serve options
  std::string documents_folder;     // empty: the scenario API picks no documents
  std::vector<ScannerSection> scanners;
};

// Reads and checks `path`. False with "FILE:LINE: reason" in `*error`.
bool ReadServeConfig(const std::string& path, ServeConfig* config, std::string* error);

// The section called `name`, or null.
const ScannerSection* FindScanner(const ServeConfig& config, const std::string& name);

// The command-line arguments ("--key=value") that the [server] section
// and then `section` (null: none) give, those named in `except` left out
// (the command line gives them).
std::vector<std::string> ConfigArguments(const ServeConfig& config, const ScannerSection* section,
                                         const std::vector<std::string>& except);

// Whether the option `key` may be written in the [server] section (the
// front's and every scanner's), in a [scanner] section, or both.
bool IsServerKey(const std::string& key);
bool IsScannerKey(const std::string& key);

// The port of the configuration's `index`th scanner when its section gives
// no listen: the one after the front's and the scanners' before it; 0
// (any free port) when the front's is 0.
std::uint16_t DefaultScannerPort(std::uint16_t front_port, std::size_t index);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SERVE_CONFIG_H_
