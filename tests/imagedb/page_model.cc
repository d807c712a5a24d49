// SPDX-License-Identifier: MIT
#include "imagedb/page_model.h"

#include <cstring>

namespace korval::testing {
namespace {

// Computes, apart from the library, the bytes a page must produce. Data runs one way:
// MakeScanLines makes repeatable input from a seed, ExpectPicture turns and pads it into stored
// rows, and ExpectDib and ExpectBmp wrap those rows in headers, while ViewerPixels strips the
// padding again. Nothing is shared between calls, so equal arguments give equal bytes.
KULONG LineBytes(const PageSpec& spec) {
  return spec.bits == 1 ? (spec.width + 7) / 8 : spec.width * spec.bits * spec.samples / 8;
}

// Bit 2 of the orientation exchanges the axes, so codes 4 to 7 yield a picture as wide as the page
// has lines.
bool Transposed(const PageSpec& spec) { return (spec.orientation & 4) != 0; }

void PutLe16(std::vector<unsigned char>& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

// Shifting keeps the low byte first whatever the host's byte order: 40 becomes 40, 0, 0, 0.
void PutLe32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

KULONG PaletteEntries(KULONG bits_per_pixel) {
  // Deeper pixels, such as 16, 24 or 48 bits, have no palette.
  return bits_per_pixel == 1 ? 2 : bits_per_pixel == 8 ? 256 : 0;
}

// Column and row of the picture for scan pixel x of scan line y.
void Place(KULONG code, KULONG x, KULONG y, KULONG w, KULONG h, KULONG* c, KULONG* r) {
  // w and h are the picture's size, already exchanged for codes 4 to 7. With code 4, a page of 33
  // pixels by 17 lines gives w 17 and h 33, so scan pixel (0, 0) lands in column 0, row 32.
  switch (code) {
    case 0: *c = x; *r = y; break;
    case 1: *c = w - 1 - x; *r = y; break;
    case 2: *c = x; *r = h - 1 - y; break;
    case 3: *c = w - 1 - x; *r = h - 1 - y; break;
    case 4: *c = y; *r = h - 1 - x; break;
    case 5: *c = w - 1 - y; *r = h - 1 - x; break;
    case 6: *c = w - 1 - y; *r = x; break;
    default: *c = y; *r = x; break;
  }
}

}  // namespace

std::string Describe(const PageSpec& spec) {
  return std::to_string(spec.width) + "x" + std::to_string(spec.lines) + " " + std::to_string(spec.bits) + "bit x" +
         std::to_string(spec.samples) + " o" + std::to_string(spec.orientation);
}

ScanLines MakeScanLines(const PageSpec& spec, unsigned seed) {
  ScanLines scan;
  scan.pitch = LineBytes(spec) + 3;
  scan.bytes.resize(static_cast<std::size_t>(scan.pitch) * spec.lines);
  std::uint32_t state = seed * 2654435761u + 12345u;
  // The extra pitch bytes and spare bits get noise too, so code that copies them into the picture
  // fails the comparison.
  for (unsigned char& byte : scan.bytes) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the low bits of such a generator repeat after short cycles.
    byte = static_cast<unsigned char>(state >> 16);
  }
  return scan;
}

Picture ExpectPicture(const PageSpec& spec, const ScanLines& scan, bool swap) {
  Picture picture;
  picture.width = Transposed(spec) ? spec.lines : spec.width;
  picture.height = Transposed(spec) ? spec.width : spec.lines;
  picture.bits_per_pixel = spec.bits * spec.samples;
  // Rounds up to whole bytes, then to a multiple of four: 37 pixels of 24 bits need 111 bytes and
  // get 112.
  picture.stride = ((picture.width * picture.bits_per_pixel + 7) / 8 + 3) & ~3u;
  // The zero fill matters: the 1-bit branch only sets bits, and the padding is never written.
  picture.rows.assign(static_cast<std::size_t>(picture.stride) * picture.height, 0);
  // Zero for 1-bit pages, which leave the loop body before it is used.
  const KULONG pixel_bytes = picture.bits_per_pixel / 8;
  const KULONG sample_bytes = spec.bits / 8;
  for (KULONG y = 0; y < spec.lines; ++y) {
    const unsigned char* line = scan.bytes.data() + static_cast<std::size_t>(y) * scan.pitch;
    for (KULONG x = 0; x < spec.width; ++x) {
      KULONG c = 0, r = 0;
      Place(spec.orientation, x, y, picture.width, picture.height, &c, &r);
      unsigned char* row = picture.rows.data() + static_cast<std::size_t>(r) * picture.stride;
      if (spec.bits == 1) {
        // The leftmost pixel is the highest bit: x = 9 tests mask 0x40 of byte 1.
        if (line[x / 8] & (0x80 >> (x % 8))) row[c / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
        continue;
      }
      const unsigned char* from = line + x * pixel_bytes;
      unsigned char* to = row + c * pixel_bytes;
      if (spec.samples == 3 && swap) {
        // Whole samples change places, so the two bytes of a 16-bit sample keep their order.
        for (KULONG s = 0; s < 3; ++s) std::memcpy(to + s * sample_bytes, from + (2 - s) * sample_bytes, sample_bytes);
      } else {
        std::memcpy(to, from, pixel_bytes);
      }
    }
  }
  return picture;
}

std::vector<unsigned char> ExpectDib(const PageSpec& spec, const Picture& picture) {
  std::vector<unsigned char> dib;
  const KULONG palette = PaletteEntries(picture.bits_per_pixel);
  // Pixels per metre, cut off and not rounded: 75 dpi gives 2952.75 and is stored as 2952.
  const auto pels = static_cast<std::uint32_t>(static_cast<double>(spec.resolution) * 1000.0 / 25.4);
  PutLe32(dib, 40);
  PutLe32(dib, picture.width);
  PutLe32(dib, picture.height);
  PutLe16(dib, 1);
  PutLe16(dib, picture.bits_per_pixel);
  PutLe32(dib, 0);
  PutLe32(dib, picture.stride * picture.height);
  PutLe32(dib, pels);
  PutLe32(dib, pels);
  PutLe32(dib, palette);
  PutLe32(dib, 0);
  for (KULONG i = 0; i < palette; ++i) {
    // Two entries give 0 and 255; with 256 entries each grey equals its index. Without a palette
    // the loop never runs, so the divisor is not evaluated.
    auto grey = static_cast<unsigned char>(i * 255 / (palette - 1));
    dib.insert(dib.end(), {grey, grey, grey, 0});
  }
  for (KULONG s = 0; s < picture.height; ++s) {
    const unsigned char* row = picture.Row(picture.height - 1 - s);
    dib.insert(dib.end(), row, row + picture.stride);
  }
  return dib;
}

std::vector<unsigned char> ExpectBmp(const PageSpec& spec, const Picture& picture) {
  std::vector<unsigned char> dib = ExpectDib(spec, picture);
  // The 14-byte file header and the 40-byte info header, plus four bytes per palette entry: 62 for
  // 1-bit, 1078 for 8-bit grey, 54 without a palette.
  const KULONG offset = 54 + 4 * PaletteEntries(picture.bits_per_pixel);
  std::vector<unsigned char> bmp = {'B', 'M'};
  PutLe32(bmp, static_cast<std::uint32_t>(dib.size() + 14));
  PutLe32(bmp, 0);
  PutLe32(bmp, offset);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  return bmp;
}

std::vector<unsigned char> ViewerPixels(const PageSpec& spec, const ScanLines& scan) {
  // The picture with samples in scan order (red, green, blue), then each
  // sample reduced to what an 8-bit viewer shows.
  Picture picture = ExpectPicture(spec, scan, /*swap=*/false);
  std::vector<unsigned char> out;
  const KULONG pixel_bytes = picture.bits_per_pixel / 8;
  for (KULONG r = 0; r < picture.height; ++r) {
    const unsigned char* row = picture.Row(r);
    for (KULONG c = 0; c < picture.width; ++c) {
      if (spec.bits == 1) {
        out.push_back((row[c / 8] & (0x80 >> (c % 8))) ? 255 : 0);
      } else if (spec.bits == 8) {
        out.insert(out.end(), row + c * pixel_bytes, row + (c + 1) * pixel_bytes);
      } else {
        // The high byte of a little-endian sample is its second, hence the + 1.
        for (KULONG s = 0; s < spec.samples; ++s) out.push_back(row[c * pixel_bytes + 2 * s + 1]);
      }
    }
  }
  return out;
}

}  // namespace korval::testing
