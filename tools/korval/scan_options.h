// SPDX-License-Identifier: MIT
// Options of `korval scan`, parsed from the command line.
#ifndef KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_
#define KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/fault_schedule.h"
#include "sim/pacing.h"
#include "sim/scan_settings.h"
#include "tools/korval/command_line.h"
#include "tools/korval/output_format.h"

namespace korval::tool {

using sim::ScanMode;
using sim::Storage;
enum class Transfer { kFile, kDib, kMemory };

// The simulated scan's settings, and how the tool delivers the pages.
struct ScanOptions : sim::ScanSettings {
  Transfer transfer = Transfer::kFile;
  // Whether --delivery-mode was given; otherwise the delivery mode is
  // chosen from the transfer (0 for file and dib, which want blue, green,
  // red samples; 2 for memory, which writes red, green, blue files).
  bool delivery_mode_given = false;
  std::string out_dir = "scans";
  // scanimage's ways of naming the files, instead of OUT/page-NNN.EXT:
  // one file (-o FILE, "-" for standard output), or one file a page from a
  // --batch pattern (%d the page number, counted from batch_start).
  std::string output_file;
  std::string batch_pattern;
  std::uint32_t batch_start = 1;
  // Which parts of the scan area the command line gave (--size, -x, -y):
  // what it leaves out is the device's own default, A4 on the simulated
  // device and the whole area of a SANE device's source.
  bool size_given = false;
  bool width_given = false;
  bool height_given = false;
  std::string device;  // empty: the embedded example device
  std::string document;  // FILE, FILE:PAGE or FOLDER; empty: the test page
  std::string sane_device;   // a SANE device to scan from instead
  std::string sane_options;  // "NAME=VALUE,..." set on it first
  bool core_tiff = false;
  bool quiet = false;
  // The pages' file format. Without --format: the transfer's own (BMP for
  // file and dib, PNM for memory), but PNG where that is BMP and the mode
  // has 16-bit samples.
  OutputFormat format = OutputFormat::kBmp;
  int jpeg_quality = 90;
  // How the simulated device behaves: faults on demand, pacing, and the
  // sheets its feeder holds (none given: as many as --pages).
  std::vector<sim::Fault> faults;
  sim::Pacing pacing;
  std::optional<std::uint32_t> feeder_sheets;
};

// Parses argv (argv[0] is "scan"). A usage error comes back with its
// one-line message in `*error`.
ParseOutcome ParseScanOptions(int argc, char** argv, ScanOptions* options, std::string* error);

// The full --help text.
std::string ScanUsage();

// A mode as `korval scan` names it or as SANE front ends do (Lineart,
// Gray, Color), in any letter case.
bool ScanModeOfName(const std::string& name, ScanMode* mode);

// Where page `page` (1, 2, ...) of a scan goes, with the file name
// extension `extension` where the naming has none of its own.
std::string PagePath(const ScanOptions& options, std::uint32_t page, const char* extension);
// The one file of a PDF scan.
std::string DocumentPath(const ScanOptions& options);
// The folder the pages go to (made when missing, checked before the scan).
std::string OutputFolder(const ScanOptions& options);
// True when pages go to standard output (-o -).
bool ToStandardOutput(const ScanOptions& options);
using sim::ModeName;

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_
