// SPDX-License-Identifier: MIT
// The names `korval scan` gives the files it writes, in scanimage's ways
// beside its own: OUT/page-NNN.EXT (--out), one file a page from a
// --batch pattern with %d for the page number, one file (-o FILE), or
// standard output (-o -).
#ifndef KORVAL_TOOLS_KORVAL_OUTPUT_NAMING_H_
#define KORVAL_TOOLS_KORVAL_OUTPUT_NAMING_H_

#include <cstdint>
#include <string>

#include "tools/korval/output_format.h"

namespace korval::tool {

// `-o -`: the page goes to standard output.
constexpr const char* kStandardOutput = "-";

// Empty when `pattern` holds exactly one page number conversion (%d, or
// with a zero flag and width as printf takes them: %03d) and every other %
// is written %%; otherwise why not.
std::string CheckBatchPattern(const std::string& pattern);
// The pattern with `number` in place of its conversion.
std::string BatchName(const std::string& pattern, std::uint32_t number);

// The format a file name's extension names (.pnm .pbm .pgm .ppm, .png,
// .tif .tiff, .jpg .jpeg, .bmp, .pdf, in any letter case); false for none.
bool FormatOfName(const std::string& path, OutputFormat* format);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_OUTPUT_NAMING_H_
