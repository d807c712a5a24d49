// SPDX-License-Identifier: MIT
#include "documents/data_end.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace korval::documents {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

std::int64_t SizeOf(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  std::rewind(file);
  return size;
}

std::uint32_t BigEndian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

std::string Short(const std::string& what) { return "the data ends early: " + what; }

// The chunks from the signature on must reach IEND inside the file.
std::string CheckPng(FILE* file, std::int64_t size) {
  std::int64_t at = 8;
  unsigned char head[8];
  while (at + 12 <= size) {
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) break;
    const std::int64_t length = BigEndian(head, 4);
    if (head[4] == 'I' && head[5] == 'E' && head[6] == 'N' && head[7] == 'D') return {};
    at += 12 + length;  // length, type, data, CRC
  }
  return Short("the PNG file stops before its end chunk");
}

// The width and height of the JPEG's frame; false for arithmetic coding
// (which may spend less than a bit a block) or a frame not found.
bool JpegFrame(FILE* file, std::int64_t* width, std::int64_t* height) {
  unsigned char head[4];
  if (std::fread(head, 1, 2, file) != 2 || head[0] != 0xFF || head[1] != 0xD8) return false;
  for (;;) {
    int c = std::fgetc(file);
    if (c != 0xFF) return false;
    while ((c = std::fgetc(file)) == 0xFF) {
    }
    if (c == EOF) return false;
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) continue;  // no length
    if (std::fread(head, 1, 2, file) != 2) return false;
    const long length = static_cast<long>(BigEndian(head, 2));
    if (length < 2) return false;
    const bool frame = c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
    if (frame) {
      if (c >= 0xC9) return false;  // arithmetic coding
      unsigned char sof[5];
      if (std::fread(sof, 1, 5, file) != 5) return false;
      *height = BigEndian(sof + 1, 2);
      *width = BigEndian(sof + 3, 2);
      return *width > 0 && *height > 0;
    }
    if (c == 0xDA || std::fseek(file, length - 2, SEEK_CUR) != 0) return false;
  }
}

std::string CheckJpeg(FILE* file, std::int64_t size) {
  std::int64_t width = 0, height = 0;
  if (!JpegFrame(file, &width, &height)) return {};
  const std::int64_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
  if (size * 8 >= blocks) return {};
  return Short("a JPEG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs at least " +
               std::to_string((blocks + 7) / 8) + " bytes, the file has " + std::to_string(size));
}

// The next header token of a PNM file (comments skipped); -1 when none.
std::int64_t PnmNumber(FILE* file) {
  int c = std::fgetc(file);
  for (;;) {
    if (c == '#') {
      while (c != EOF && c != '\n') c = std::fgetc(file);
    } else if (c != EOF && std::isspace(c)) {
      c = std::fgetc(file);
    } else {
      break;
    }
  }
  std::int64_t value = 0;
  if (c == EOF || !std::isdigit(c)) return -1;
  while (c != EOF && std::isdigit(c)) {
    if (value < (std::int64_t{1} << 40)) value = value * 10 + (c - '0');
    c = std::fgetc(file);
  }
  return value;  // the one whitespace byte after it is consumed
}

std::string CheckPnm(FILE* file, std::int64_t size) {
  unsigned char magic[2];
  if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') return {};
  const int kind = magic[1] - '0';
  const std::int64_t width = PnmNumber(file), height = PnmNumber(file);
  const std::int64_t maxval = kind == 1 || kind == 4 ? 1 : PnmNumber(file);
  if (width <= 0 || height <= 0 || maxval <= 0) return {};  // the loader says what is wrong
  const std::int64_t header = std::ftell(file);
  const std::int64_t channels = kind == 3 || kind == 6 ? 3 : 1;
  const std::int64_t samples = width * height * channels;
  std::int64_t needed = 0;
  if (kind == 4) {
    needed = (width + 7) / 8 * height;
  } else if (kind >= 5) {
    needed = samples * (maxval > 255 ? 2 : 1);
  } else {
    needed = kind == 1 ? samples : 2 * samples - 1;  // digits, separated (P1 may run them together)
  }
  if (header >= 0 && size - header >= needed) return {};
  return Short("the header declares " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, which need at least " + std::to_string(needed) + " bytes of samples; the file has " +
               std::to_string(header >= 0 ? size - header : 0));
}

}  // namespace

std::string CheckDataEnd(const std::string& path, const std::string& loader) {
  if (loader != "pngload" && loader != "jpegload" && loader != "ppmload") return {};
  File file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return {};  // the loader read it a moment ago: it reports a failure itself
  const std::int64_t size = SizeOf(file.get());
  if (size < 0) return {};
  if (loader == "pngload") return CheckPng(file.get(), size);
  if (loader == "jpegload") return CheckJpeg(file.get(), size);
  return CheckPnm(file.get(), size);
}

}  // namespace korval::documents
