// SPDX-License-Identifier: MIT
// Small helpers for the buffer tests: core image properties and byte
// patterns that differ at every offset.
#ifndef KORVAL_TESTS_BUFFERS_TEST_IMAGES_H_
#define KORVAL_TESTS_BUFFERS_TEST_IMAGES_H_

#include <cstdint>
#include <vector>

#include <korval/core_image_data.h>

namespace korval::testing {

inline CORE_IMAGE_PROPERTY MakeProperty(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                                        std::uint16_t bits, std::uint32_t resolution_x = 300,
                                        std::uint32_t resolution_y = 300) {
  CORE_IMAGE_PROPERTY property = {};
  property.ResolutionX = resolution_x;
  property.ResolutionY = resolution_y;
  property.Width = width;
  property.Height = height;
  property.SamplesPerPixel = samples;
  property.BitsPerSample = bits;
  return property;
}

// Deterministic bytes with no short period, so a misplaced copy shows.
inline std::vector<unsigned char> Pattern(std::size_t size, std::uint32_t seed = 1) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state >> 24);
  }
  return bytes;
}

// Fills a complete image of `property` with Pattern(size, seed) and
// returns the bytes written; empty when the buffer could not be made.
inline std::vector<unsigned char> FillImage(CoreImageData* image, const CORE_IMAGE_PROPERTY& property,
                                            std::uint32_t seed = 1) {
  if (image->SetCoreImageProperty(property) != 0) return {};
  KULONG size = 0;
  image->GetBufferSize(&size);
  std::vector<unsigned char> bytes = Pattern(size, seed);
  if (image->WriteBuffer(bytes.data(), 0, size) != 0) return {};
  return bytes;
}

// The whole buffer of a complete image.
inline std::vector<unsigned char> ImageBytes(CoreImageData* image) {
  KULONG size = 0;
  image->GetBufferSize(&size);
  std::vector<unsigned char> bytes(size);
  if (size != 0 && image->ReadBuffer(bytes.data(), 0, size) != 0) bytes.clear();
  return bytes;
}

}  // namespace korval::testing

#endif  // KORVAL_TESTS_BUFFERS_TEST_IMAGES_H_
