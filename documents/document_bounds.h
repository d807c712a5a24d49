// SPDX-License-Identifier: MIT
// The sizes a document may declare before any of its pixels is decoded.
// Files come from outside: a header may claim any size, and a small file
// can expand into an enormous raster, so the size is checked first.
#ifndef KORVAL_DOCUMENTS_DOCUMENT_BOUNDS_H_
#define KORVAL_DOCUMENTS_DOCUMENT_BOUNDS_H_

#include <cstdint>
#include <string>

namespace korval::documents {

// 65536 pixels a side is 2.7 m at 600 dpi.
constexpr std::int64_t kMaxDocumentSide = 65536;
// 512 Mpixel: an A1 sheet at 600 dpi fits, a decompression bomb does not.
constexpr std::int64_t kMaxDocumentPixels = std::int64_t{1} << 29;
constexpr std::int64_t kMaxDocumentBands = 16;

// Empty when a raster of these declared dimensions may be decoded;
// otherwise why not. Works on any values a header may give, negative ones
// included, without overflowing.
std::string CheckDeclaredSize(std::int64_t width, std::int64_t height, std::int64_t bands);

}  // namespace korval::documents

#endif  // KORVAL_DOCUMENTS_DOCUMENT_BOUNDS_H_
