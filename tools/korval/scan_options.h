// Options of `korval scan`, parsed from the command line.
#ifndef KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_
#define KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_

#include <cstdint>
#include <string>

#include "sim/scan_settings.h"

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
  std::string device;  // empty: the embedded example device
  bool core_tiff = false;
  bool quiet = false;
};

// Parses argv (argv[0] is "scan"). On failure returns false with a message
// in `*error`; `--help` sets `*help`.
bool ParseScanOptions(int argc, char** argv, ScanOptions* options, bool* help, std::string* error);

const char* ScanUsage();
using sim::ModeName;

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_
