// SPDX-License-Identifier: MIT
// Builds TIFF files byte by byte for the reader tests: a header, one
// directory of chosen entries, and values and data placed at chosen
// offsets, so that every field can be made wrong on purpose.
#ifndef KORVAL_TESTS_BUFFERS_TIFF_TEST_FILES_H_
#define KORVAL_TESTS_BUFFERS_TIFF_TEST_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korval::testing {

struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // the value field, or the offset of the values
};

inline void PutLe16(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void PutLe32(std::string* out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

// Writes `bytes` at `offset` of `file`, growing it with zeros as needed.
inline void Place(std::string* file, std::size_t offset, const std::string& bytes) {
  if (file->size() < offset + bytes.size()) file->resize(offset + bytes.size(), '\0');
  file->replace(offset, bytes.size(), bytes);
}

// "II", 42, the directory at offset 8 with `entries` and `next` as the
// next-directory offset.
inline std::string TiffWithEntries(const std::vector<TiffEntry>& entries, std::uint32_t next = 0) {
  std::string file = "II";
  PutLe16(&file, 42);
  PutLe32(&file, 8);
  PutLe16(&file, static_cast<std::uint32_t>(entries.size()));
  for (const TiffEntry& entry : entries) {
    PutLe16(&file, entry.tag);
    PutLe16(&file, entry.type);
    PutLe32(&file, entry.count);
    PutLe32(&file, entry.value);
  }
  PutLe32(&file, next);
  return file;
}

inline std::string Le32Pair(std::uint32_t first, std::uint32_t second) {
  std::string bytes;
  PutLe32(&bytes, first);
  PutLe32(&bytes, second);
  return bytes;
}

}  // namespace korval::testing

#endif  // KORVAL_TESTS_BUFFERS_TIFF_TEST_FILES_H_
