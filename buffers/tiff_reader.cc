// SPDX-License-Identifier: MIT
#include "buffers/tiff_reader.h"

#include <array>
#include <cstddef>

#include "buffers/tiff_format.h"

namespace korval::buffers {

namespace {

using namespace tiff;

std::uint16_t Le16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

bool ReadExactly(platform::ReadableFile* file, void* destination, std::size_t count) {
  std::size_t got = 0;
  return file->Read(destination, count, &got) && got == count;
}

bool ReadAt(platform::ReadableFile* file, std::uint32_t offset, void* destination, std::size_t count) {
  return file->Seek(offset) && ReadExactly(file, destination, count);
}

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::array<std::uint8_t, 4> field;  // the value field as stored

  std::uint32_t FieldValue() const { return Le32(field.data()); }
  std::uint64_t ValueBytes() const { return std::uint64_t{count} * TypeSize(type); }
  bool Inline() const { return ValueBytes() <= 4; }
  bool Integer() const { return type == kShort || type == kLong; }
};

// The one value of a single-valued SHORT or LONG entry. A single SHORT is
// taken as the whole 32-bit field: files from earlier versions of this
// library store widths and heights above 65535 that way.
bool SingleInteger(const Entry& entry, std::uint32_t* value) {
  if (!entry.Integer() || entry.count != 1) return false;
  *value = entry.FieldValue();
  return true;
}

// BitsPerSample: the sum of all values (8, 8, 8 gives 24).
bool SumOfShorts(platform::ReadableFile* file, const Entry& entry, std::uint32_t* sum) {
  if (entry.count == 1) return SingleInteger(entry, sum);
  if (entry.type != kShort || entry.count == 0) return false;
  if (entry.ValueBytes() > kMaxCoreTiffValueBytes) return false;
  std::array<std::uint8_t, kMaxCoreTiffValueBytes> values;
  std::size_t bytes = static_cast<std::size_t>(entry.ValueBytes());
  if (entry.Inline()) {
    for (std::size_t i = 0; i < bytes; ++i) values[i] = entry.field[i];
  } else if (!ReadAt(file, entry.FieldValue(), values.data(), bytes)) {
    return false;
  }
  std::uint32_t total = 0;  // at most 2048 values of 16 bits: no overflow
  for (std::size_t i = 0; i < bytes; i += 2) total += Le16(&values[i]);
  *sum = total;
  return true;
}

// StripOffsets: the offset of the first strip, read in the entry's own
// type (only that one value is read, however many strips there are).
bool FirstOffset(platform::ReadableFile* file, const Entry& entry, std::uint32_t* offset) {
  if (entry.count == 1) return SingleInteger(entry, offset);
  if (!entry.Integer() || entry.count == 0) return false;
  std::array<std::uint8_t, 4> first = entry.field;
  if (!entry.Inline() && !ReadAt(file, entry.FieldValue(), first.data(), TypeSize(entry.type))) return false;
  *offset = entry.type == kShort ? Le16(first.data()) : Le32(first.data());
  return true;
}

// XResolution and YResolution: the first RATIONAL, truncated toward zero;
// a zero denominator gives 0 (unknown). A plain SHORT or LONG is taken as
// it stands; any other form gives 0.
bool Resolution(platform::ReadableFile* file, const Entry& entry, std::uint32_t* resolution) {
  *resolution = 0;
  if (entry.type == kRational && entry.count >= 1) {
    std::array<std::uint8_t, 8> pair;
    if (!ReadAt(file, entry.FieldValue(), pair.data(), pair.size())) return false;
    std::uint32_t denominator = Le32(&pair[4]);
    if (denominator != 0) *resolution = Le32(&pair[0]) / denominator;
    return true;
  }
  if (entry.count == 1 && entry.Integer()) *resolution = entry.FieldValue();
  return true;
}

}  // namespace

bool ReadCoreTiffDirectory(platform::ReadableFile* file, CoreTiffDirectory* directory) {
  *directory = CoreTiffDirectory();
  std::array<std::uint8_t, kHeaderBytes> header;
  if (!ReadAt(file, 0, header.data(), header.size())) return false;
  // Only the first byte of the byte-order mark is examined.
  if (header[0] != kLittleEndianMark || Le16(&header[2]) != kMagic) return false;

  std::array<std::uint8_t, 2> count_bytes;
  if (!ReadAt(file, Le32(&header[4]), count_bytes.data(), count_bytes.size())) return false;
  auto entry_count = static_cast<std::int16_t>(Le16(count_bytes.data()));
  if (entry_count < 0 || entry_count > kMaxCoreTiffEntries) return false;

  std::array<std::uint8_t, kMaxCoreTiffEntries * kEntryBytes + 4> table;
  std::size_t table_bytes = static_cast<std::size_t>(entry_count) * kEntryBytes + 4;
  if (!ReadExactly(file, table.data(), table_bytes)) return false;
  if (Le32(&table[table_bytes - 4]) != 0) return false;  // single-image files only

  std::uint32_t compression = kCompressionNone;
  std::uint32_t fill_order = kFillOrderMsbFirst;
  std::uint32_t planar = kPlanarChunky;
  bool has_samples = false;
  std::uint32_t samples = 0;
  std::uint32_t bits_listed = 1;  // how many BitsPerSample values there are
  for (int i = 0; i < entry_count; ++i) {
    const std::uint8_t* raw = &table[static_cast<std::size_t>(i) * kEntryBytes];
    Entry entry{Le16(raw), Le16(raw + 2), Le32(raw + 4), {raw[8], raw[9], raw[10], raw[11]}};
    bool ok = true;
    switch (entry.tag) {
      case kImageWidth:
        ok = SingleInteger(entry, &directory->width);
        break;
      case kImageLength:
        ok = SingleInteger(entry, &directory->height);
        break;
      case kBitsPerSample:
        ok = SumOfShorts(file, entry, &directory->bits_per_pixel);
        bits_listed = entry.count;
        break;
      case kCompression:
        ok = SingleInteger(entry, &compression);
        break;
      case kFillOrder:
        ok = SingleInteger(entry, &fill_order);
        break;
      case kStripOffsets:
        ok = FirstOffset(file, entry, &directory->data_offset);
        break;
      case kSamplesPerPixel:
        ok = SingleInteger(entry, &samples);
        has_samples = true;
        break;
      case kXResolution:
        ok = Resolution(file, entry, &directory->resolution_x);
        break;
      case kYResolution:
        ok = Resolution(file, entry, &directory->resolution_y);
        break;
      case kPlanarConfiguration:
        ok = SingleInteger(entry, &planar);
        break;
      default:
        break;  // every other tag is ignored, its values unread
    }
    if (!ok) return false;
  }

  // The data is taken as uncompressed, chunky and contiguous, with the
  // samples its bits per pixel imply; refuse what would load as garbage.
  std::uint32_t implied_samples = directory->bits_per_pixel >= 24 ? 3 : 1;
  if (compression != kCompressionNone) return false;
  if (fill_order != kFillOrderMsbFirst) return false;  // bits reversed within each byte
  if (has_samples && samples != implied_samples) return false;
  if (bits_listed > 1 && bits_listed != implied_samples) return false;
  if (directory->bits_per_pixel / implied_samples > 0xFFFF) return false;  // BitsPerSample is 16 bits
  if (planar == kPlanarSeparate && implied_samples > 1) return false;
  bool has_pixels = directory->width != 0 && directory->height != 0;
  if (has_pixels && directory->data_offset < kHeaderBytes) return false;
  return true;
}

}  // namespace korval::buffers
