// SPDX-License-Identifier: MIT
#include "documents/document_bounds.h"

namespace korval::documents {

std::string CheckDeclaredSize(std::int64_t width, std::int64_t height, std::int64_t bands) {
  if (width < 1 || height < 1) return "the image declares no pixels";
  if (bands < 1 || bands > kMaxDocumentBands) return "the image declares " + std::to_string(bands) + " bands";
  if (width > kMaxDocumentSide || height > kMaxDocumentSide) {
    return "the image declares " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than " + std::to_string(kMaxDocumentSide) + " a side";
  }
  // Both sides are at most 2^16 here, so the product cannot overflow.
  if (width * height > kMaxDocumentPixels) {
    return "the image declares " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than " + std::to_string(kMaxDocumentPixels >> 20) + " Mpixel";
  }
  return {};
}

}  // namespace korval::documents
