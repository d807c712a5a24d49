// SPDX-License-Identifier: MIT
#include "tools/korval/output_format.h"

namespace korval::tool {

namespace {

struct NamedFormat {
  const char* name;
  OutputFormat format;
};
constexpr NamedFormat kFormats[] = {{"bmp", OutputFormat::kBmp},
                                    {"pnm", OutputFormat::kPnm},
                                    {"tiff", OutputFormat::kTiff},
                                    {"png", OutputFormat::kPng},
                                    {"jpeg", OutputFormat::kJpeg},
                                    {"pdf", OutputFormat::kPdf}};

}  // namespace

bool ParseOutputFormat(const std::string& name, OutputFormat* format) {
  for (const NamedFormat& named : kFormats) {
    if (name == named.name) {
      *format = named.format;
      return true;
    }
  }
  return false;
}

const char* OutputFormatNames() {
  static const std::string names = [] {
    std::string list;
    for (const NamedFormat& named : kFormats) list += (list.empty() ? "" : ", ") + std::string(named.name);
    return list;
  }();
  return names.c_str();
}

std::string CheckOutputFormat(OutputFormat format, std::uint32_t bits, std::uint32_t channels) {
  // Pillow reads 16-bit BMP as RGB555 and ImageMagick shows it in false
  // colour; neither reads 48-bit BMP. So BMP is refused rather than written.
  if (format == OutputFormat::kBmp && bits == 16) {
    return "bmp cannot carry 16-bit samples; use --format png, tiff or pnm";
  }
  if (format == OutputFormat::kJpeg && (bits != 8 || (channels != 1 && channels != 3))) {
    return "jpeg holds 8-bit gray and color only; use --format png, tiff or pnm";
  }
  if (format == OutputFormat::kPdf && bits == 16) {
    return "pdf holds black-and-white, 8-bit gray and color only; use --format png, tiff or pnm";
  }
  return std::string();
}

const char* OutputExtension(OutputFormat format, std::uint32_t bits, std::uint32_t channels) {
  switch (format) {
    case OutputFormat::kBmp:
      return "bmp";
    case OutputFormat::kPnm:
      return bits == 1 ? "pbm" : channels == 3 ? "ppm" : "pgm";
    case OutputFormat::kTiff:
      return "tif";
    case OutputFormat::kPng:
      return "png";
    case OutputFormat::kJpeg:
      return "jpg";
    case OutputFormat::kPdf:
      return "pdf";
  }
  return "bin";
}

std::unique_ptr<encoders::ImageEncoder> MakeOutputEncoder(OutputFormat format, int jpeg_quality) {
  switch (format) {
    case OutputFormat::kBmp:
      return encoders::MakeBmpEncoder();
    case OutputFormat::kPnm:
      return encoders::MakePnmEncoder();
    case OutputFormat::kTiff:
      return encoders::MakeTiffEncoder();
    case OutputFormat::kPng:
      return encoders::MakePngEncoder();
    case OutputFormat::kJpeg:
      return encoders::MakeJpegEncoder(jpeg_quality);
    case OutputFormat::kPdf:
      break;
  }
  return nullptr;
}

}  // namespace korval::tool
