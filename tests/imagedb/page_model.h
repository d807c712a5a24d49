// SPDX-License-Identifier: MIT
// An independent model of what a transfer image must hold: scan lines made
// up for a page, the picture they give in each orientation, and the exact
// bytes of its DIB and BMP forms. The tests compare the library against it.
#ifndef KORVAL_TESTS_IMAGEDB_PAGE_MODEL_H_
#define KORVAL_TESTS_IMAGEDB_PAGE_MODEL_H_

#include <korval/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korval::testing {

struct PageSpec {
  KULONG width;  // pixels per scan line
  KULONG lines;  // scan lines
  KULONG bits;   // per sample: 1, 8 or 16
  KULONG samples;  // 1 or 3
  KULONG orientation;  // 0 to 7
  KULONG resolution;
};

std::string Describe(const PageSpec& spec);

// Scan lines of a page, `pitch` bytes apart (a few bytes more than a line
// needs, so that the pitch is honoured).
struct ScanLines {
  KULONG pitch = 0;
  std::vector<unsigned char> bytes;
};
ScanLines MakeScanLines(const PageSpec& spec, unsigned seed);

// The stored picture, rows top-down, each `stride` bytes with zero padding.
// `swap` reverses the samples of RGB pixels (blue, green, red).
struct Picture {
  KULONG width = 0;
  KULONG height = 0;
  KULONG stride = 0;
  KULONG bits_per_pixel = 0;
  std::vector<unsigned char> rows;
  const unsigned char* Row(KULONG r) const { return rows.data() + static_cast<std::size_t>(r) * stride; }
};
Picture ExpectPicture(const PageSpec& spec, const ScanLines& scan, bool swap);

// The packed DIB: info header, grey palette, rows bottom-up.
std::vector<unsigned char> ExpectDib(const PageSpec& spec, const Picture& picture);
// The BMP file: the 14-byte file header and the DIB.
std::vector<unsigned char> ExpectBmp(const PageSpec& spec, const Picture& picture);

// The picture's pixels as a reader shows them: rows top-down, no padding,
// RGB pixels red, green, blue, 16-bit samples reduced to their high byte
// (little-endian input), grey as one byte, 1-bit as 0 or 255.
std::vector<unsigned char> ViewerPixels(const PageSpec& spec, const ScanLines& scan);

}  // namespace korval::testing

#endif  // KORVAL_TESTS_IMAGEDB_PAGE_MODEL_H_
