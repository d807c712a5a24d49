// SPDX-License-Identifier: MIT
#include "buffers/tiff_writer.h"

#include <cstddef>

#include "buffers/tiff_format.h"

namespace korval::buffers {

namespace {

using namespace tiff;

constexpr std::uint16_t kEntryCount = 13;
constexpr std::uint32_t kDirectoryOffset = kHeaderBytes;
// Header, entry count, entries, next-directory offset.
constexpr std::uint32_t kAfterDirectory = kDirectoryOffset + 2 + kEntryCount * kEntryBytes + 4;  // 170

// Appends little-endian fields to a fixed byte array.
class ByteWriter {
 public:
  explicit ByteWriter(CoreTiffHeader* header) : header_(header) {}
  void Put16(std::uint32_t value) {
    Put8(value);
    Put8(value >> 8);
  }
  void Put32(std::uint32_t value) {
    Put16(value & 0xFFFF);
    Put16(value >> 16);
  }
  // One directory entry. A SHORT value fills the low half of the 32-bit
  // value field and the high half stays 0.
  void PutEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    Put16(tag);
    Put16(type);
    Put32(count);
    Put32(value);
  }
  // SHORT when the value fits 16 bits (the usual layout), else LONG, which
  // standard readers take in full.
  void PutCountEntry(std::uint16_t tag, std::uint32_t value) { PutEntry(tag, value > 0xFFFF ? kLong : kShort, 1, value); }
  std::uint32_t size() const { return size_; }

 private:
  void Put8(std::uint32_t value) { header_->bytes[size_++] = static_cast<std::uint8_t>(value & 0xFF); }

  CoreTiffHeader* header_;
  std::uint32_t size_ = 0;
};

}  // namespace

bool BuildCoreTiffHeader(const CORE_IMAGE_PROPERTY& property, KULONG data_bytes, CoreTiffHeader* header) {
  std::uint32_t bits_per_pixel = std::uint32_t{property.BitsPerSample} * property.SamplesPerPixel;
  bool colour = bits_per_pixel >= 24;
  if (colour && !(property.SamplesPerPixel == 3 && (property.BitsPerSample == 8 || property.BitsPerSample == 16))) {
    return false;
  }
  std::uint32_t bits_offset = kAfterDirectory;
  std::uint32_t x_resolution_offset = colour ? bits_offset + 3 * 2 : kAfterDirectory;
  std::uint32_t y_resolution_offset = x_resolution_offset + 8;
  std::uint32_t data_offset = y_resolution_offset + 8;

  header->bytes.fill(0);
  ByteWriter out(header);
  out.Put16(0x4949);
  out.Put16(kMagic);
  out.Put32(kDirectoryOffset);
  out.Put16(kEntryCount);
  out.PutCountEntry(kImageWidth, property.Width);
  out.PutCountEntry(kImageLength, property.Height);
  if (colour) {
    out.PutEntry(kBitsPerSample, kShort, 3, bits_offset);
  } else {
    out.PutEntry(kBitsPerSample, kShort, 1, bits_per_pixel);
  }
  out.PutEntry(kCompression, kShort, 1, kCompressionNone);
  out.PutEntry(kPhotometric, kShort, 1, colour ? kPhotometricRgb : kPhotometricBlackIsZero);
  out.PutEntry(kStripOffsets, kLong, 1, data_offset);
  out.PutEntry(kSamplesPerPixel, kShort, 1, colour ? 3 : 1);
  out.PutCountEntry(kRowsPerStrip, property.Height);
  // The bytes that follow are exactly the buffer.
  out.PutEntry(kStripByteCounts, kLong, 1, data_bytes);
  out.PutEntry(kXResolution, kRational, 1, x_resolution_offset);
  out.PutEntry(kYResolution, kRational, 1, y_resolution_offset);
  out.PutEntry(kPlanarConfiguration, kShort, 1, kPlanarChunky);
  out.PutEntry(kResolutionUnit, kShort, 1, kUnitInch);
  out.Put32(0);  // no next directory
  if (colour) {
    for (int sample = 0; sample < 3; ++sample) out.Put16(property.BitsPerSample);
  }
  out.Put32(property.ResolutionX);
  out.Put32(1);
  out.Put32(property.ResolutionY);
  out.Put32(1);
  header->size = out.size();
  return header->size == data_offset;
}

}  // namespace korval::buffers
