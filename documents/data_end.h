// SPDX-License-Identifier: MIT
// Whether a raster file holds the data its header declares, told from its
// bytes before any pixel is decoded. A decoder meets a file that ends early
// only when it reaches the missing lines, in the middle of a page that is
// being handed out (or, told to go on, fills the rest with grey); this
// check refuses such a file before its page starts, so that the pages
// before it are delivered and the broken one fails whole, naming its file.
//
// Each check is a lower bound that every complete file meets: PNG's chunks
// reach its IEND chunk within the file; binary PNM holds its declared
// samples; ASCII PNM has at least one digit and one separator a sample;
// a Huffman-coded JPEG has at least one bit for each 8 x 8 block of its
// largest component (the DC coefficient's code). Formats not named here
// are left to the decoder, which fails on truncation as it reads.
#ifndef KORVAL_DOCUMENTS_DATA_END_H_
#define KORVAL_DOCUMENTS_DATA_END_H_

#include <cstdint>
#include <string>

namespace korval::documents {

// Empty when the file at `path`, read by the libvips loader `loader`
// ("pngload", "jpegload", "ppmload", ...), may hold the data its header
// declares; otherwise the cause ("the data ends early: ...").
std::string CheckDataEnd(const std::string& path, const std::string& loader);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_DATA_END_H_
