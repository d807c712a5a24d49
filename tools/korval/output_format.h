// SPDX-License-Identifier: MIT
// The file formats `korval scan` writes pages in (--format), what each can
// hold, and the encoder for each.
#ifndef KORVAL_TOOLS_KORVAL_OUTPUT_FORMAT_H_
#define KORVAL_TOOLS_KORVAL_OUTPUT_FORMAT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "encoders/image_encoder.h"

namespace korval::tool {

enum class OutputFormat { kBmp, kPnm, kTiff, kPng, kJpeg, kPdf };

// "bmp" | "pnm" | "tiff" | "png" | "jpeg" | "pdf"; false for another name.
bool ParseOutputFormat(const std::string& name, OutputFormat* format);
// The list for messages and help: "bmp, pnm, tiff, png, jpeg, pdf".
const char* OutputFormatNames();

// Empty when `format` can hold samples of `bits` (1, 8 or 16) in
// `channels`, otherwise a message that names the formats that can.
std::string CheckOutputFormat(OutputFormat format, std::uint32_t bits, std::uint32_t channels);

// The file name extension of a page: "bmp", "pbm"/"pgm"/"ppm", "tif",
// "png", "jpg", "pdf".
const char* OutputExtension(OutputFormat format, std::uint32_t bits, std::uint32_t channels);

// A fresh encoder for `format`; `jpeg_quality` (1..100) for JPEG. PDF is a
// document of every page (PdfDocument), so none is made for it.
std::unique_ptr<encoders::ImageEncoder> MakeOutputEncoder(OutputFormat format, int jpeg_quality);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_OUTPUT_FORMAT_H_
