// SPDX-License-Identifier: MIT
#include "tools/korval/output_naming.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace korval::tool {

namespace {

// Where the conversion starts and ends (one past its 'd'); false when the
// pattern is not one conversion among plain text and %%.
bool FindConversion(const std::string& pattern, std::size_t* begin, std::size_t* end, std::string* why) {
  bool found = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < pattern.size() && pattern[j] == '0') ++j;
    std::size_t digits = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 3) {
      ++j;
      ++digits;
    }
    if (j >= pattern.size() || pattern[j] != 'd') {
      *why = "takes %d for the page number (or %03d for leading zeros) and %% for a percent sign";
      return false;
    }
    if (found) {
      *why = "holds the page number twice";
      return false;
    }
    found = true;
    *begin = i;
    *end = j + 1;
    i = j;
  }
  if (!found) *why = "needs %d where the page number goes";
  return found;
}

std::string Unescaped(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return plain;
}

}  // namespace

std::string CheckBatchPattern(const std::string& pattern) {
  std::size_t begin = 0, end = 0;
  std::string why;
  if (!FindConversion(pattern, &begin, &end, &why)) return why;
  if (pattern.back() == '/') return "names a folder, not a file";
  return std::string();
}

std::string BatchName(const std::string& pattern, std::uint32_t number) {
  std::size_t begin = 0, end = 0;
  std::string why;
  if (!FindConversion(pattern, &begin, &end, &why)) return pattern;
  // The conversion is "%", zeros, at most three digits and 'd': short.
  const std::string conversion = pattern.substr(begin, end - begin - 1) + "u";
  char text[1100];
  std::snprintf(text, sizeof text, conversion.c_str(), number);
  return Unescaped(pattern.substr(0, begin)) + text + Unescaped(pattern.substr(end));
}

bool FormatOfName(const std::string& path, OutputFormat* format) {
  struct Extension {
    const char* text;
    OutputFormat format;
  };
  static constexpr Extension kExtensions[] = {
      {".pnm", OutputFormat::kPnm}, {".pbm", OutputFormat::kPnm},  {".pgm", OutputFormat::kPnm},
      {".ppm", OutputFormat::kPnm}, {".png", OutputFormat::kPng},  {".tif", OutputFormat::kTiff},
      {".tiff", OutputFormat::kTiff}, {".jpg", OutputFormat::kJpeg}, {".jpeg", OutputFormat::kJpeg},
      {".bmp", OutputFormat::kBmp}, {".pdf", OutputFormat::kPdf}};
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  for (const Extension& extension : kExtensions) {
    if (strcasecmp(path.c_str() + dot, extension.text) == 0) {
      *format = extension.format;
      return true;
    }
  }
  return false;
}

}  // namespace korval::tool
