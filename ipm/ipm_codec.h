// SPDX-License-Identifier: MIT
// The stored form of an IPM file: the bytes of its INI text, each replaced
// by its bitwise complement. No header, length or check value; the stored
// file is exactly as long as the text. The transform is its own inverse.
//
// Thread rule: pure function.
#ifndef KORVAL_IPM_IPM_CODEC_H_
#define KORVAL_IPM_IPM_CODEC_H_

#include <cstddef>

namespace korval::ipm {

// Turns stored bytes into text, or text into stored bytes, in place.
inline void ComplementBytes(unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(~bytes[i]);
}

}  // namespace korval::ipm

#endif  // KORVAL_IPM_IPM_CODEC_H_
