// SPDX-License-Identifier: MIT
// Constants of the baseline TIFF subset that core images are stored in:
// tag numbers, field types and the fixed layout the writer produces.
#ifndef KORVAL_BUFFERS_TIFF_FORMAT_H_
#define KORVAL_BUFFERS_TIFF_FORMAT_H_

#include <cstdint>

namespace korval::buffers::tiff {

constexpr std::uint8_t kLittleEndianMark = 0x49;  // "II"
constexpr std::uint16_t kMagic = 42;

// Field types.
constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;
constexpr std::uint16_t kSByte = 6;
constexpr std::uint16_t kUndefined = 7;
constexpr std::uint16_t kSShort = 8;
constexpr std::uint16_t kSLong = 9;
constexpr std::uint16_t kSRational = 10;
constexpr std::uint16_t kFloat = 11;
constexpr std::uint16_t kDouble = 12;

// Bytes one value of `type` takes; 0 for UNDEFINED and unknown types.
constexpr std::uint32_t TypeSize(std::uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    case kLong:
    case kSLong:
    case kFloat:
      return 4;
    case kRational:
    case kSRational:
    case kDouble:
      return 8;
    default:
      return 0;
  }
}

// Tags.
constexpr std::uint16_t kImageWidth = 256;
constexpr std::uint16_t kImageLength = 257;
constexpr std::uint16_t kBitsPerSample = 258;
constexpr std::uint16_t kCompression = 259;
constexpr std::uint16_t kPhotometric = 262;
constexpr std::uint16_t kFillOrder = 266;
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kSamplesPerPixel = 277;
constexpr std::uint16_t kRowsPerStrip = 278;
constexpr std::uint16_t kStripByteCounts = 279;
constexpr std::uint16_t kXResolution = 282;
constexpr std::uint16_t kYResolution = 283;
constexpr std::uint16_t kPlanarConfiguration = 284;
constexpr std::uint16_t kResolutionUnit = 296;

constexpr std::uint16_t kCompressionNone = 1;
constexpr std::uint16_t kFillOrderMsbFirst = 1;
constexpr std::uint16_t kPhotometricBlackIsZero = 1;
constexpr std::uint16_t kPhotometricRgb = 2;
constexpr std::uint16_t kPlanarChunky = 1;
constexpr std::uint16_t kPlanarSeparate = 2;
constexpr std::uint16_t kUnitInch = 2;

// The file header and one directory entry.
constexpr std::uint32_t kHeaderBytes = 8;
constexpr std::uint32_t kEntryBytes = 12;

}  // namespace korval::buffers::tiff

#endif  // KORVAL_BUFFERS_TIFF_FORMAT_H_
