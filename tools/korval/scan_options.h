// Options of `korval scan`, parsed from the command line.
#ifndef KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_
#define KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_

#include <cstdint>
#include <string>

#include "tools/korval/command_line.h"
#include "tools/korval/output_format.h"
#include "tools/korval/test_page.h"

namespace korval::tool {

enum class Storage { kMemory, kSegments };
enum class Transfer { kFile, kDib, kMemory };

struct ScanOptions {
  std::uint32_t pages = 3;
  std::uint32_t dpi = 100;
  ScanMode mode = ScanMode::kColor;
  // Page size in millimetres.
  double width_mm = 210.0;
  double height_mm = 297.0;
  std::uint32_t orientation = 0;
  Storage storage = Storage::kMemory;
  Transfer transfer = Transfer::kFile;
  // -1: chosen from the transfer (0 for file and dib, which want blue,
  // green, red samples; 2 for memory, which writes red, green, blue files).
  int delivery_mode = -1;
  std::string out_dir = "scans";
  std::string device;  // empty: the embedded example device
  bool core_tiff = false;
  bool quiet = false;
  // Lines per batch written by the scanning thread.
  std::uint32_t batch_lines = 64;
  // The pages' file format. Without --format: the transfer's own (BMP for
  // file and dib, PNM for memory), but PNG where that is BMP and the mode
  // has 16-bit samples.
  OutputFormat format = OutputFormat::kBmp;
  int jpeg_quality = 90;
};

// Parses argv (argv[0] is "scan"). A usage error comes back with its
// one-line message in `*error`.
ParseOutcome ParseScanOptions(int argc, char** argv, ScanOptions* options, std::string* error);

// The full --help text.
std::string ScanUsage();
const char* ModeName(ScanMode mode);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SCAN_OPTIONS_H_
