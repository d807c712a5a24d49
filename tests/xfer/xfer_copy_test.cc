// SPDX-License-Identifier: MIT
// The pixel and bit copies under the orientation walk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imagedb/xfer_copy.h"

namespace korval {
namespace {

TEST(CopyPixelsTest, SwapReversesSamplesNotTheBytesOfASample) {
  const unsigned char rgb48[6] = {0x11, 0x12, 0x21, 0x22, 0x31, 0x32};
  unsigned char out[6] = {};
  CopyPixels(1, 6, true, out, 6, rgb48, 6);
  const unsigned char bgr48[6] = {0x31, 0x32, 0x21, 0x22, 0x11, 0x12};
  EXPECT_EQ(0, std::memcmp(out, bgr48, 6));

  const unsigned char rgb24[6] = {1, 2, 3, 4, 5, 6};
  unsigned char out24[6] = {};
  CopyPixels(2, 3, true, out24, 3, rgb24, 3);
  const unsigned char bgr24[6] = {3, 2, 1, 6, 5, 4};
  EXPECT_EQ(0, std::memcmp(out24, bgr24, 6));

  const unsigned char grey16[4] = {1, 2, 3, 4};  // two-byte pixels are never reordered
  unsigned char out16[4] = {};
  CopyPixels(2, 2, true, out16 + 2, -2, grey16, 2);
  const unsigned char mirrored16[4] = {3, 4, 1, 2};
  EXPECT_EQ(0, std::memcmp(out16, mirrored16, 4));
}

// One pixel per byte, one byte apart: a byte step of 1 reads bit 7 of
// every byte; a bit step of 1 would read the first byte's bits instead.
TEST(CopyBitsTest, AByteStepOfOneIsNotABitStep) {
  const unsigned char column[4] = {0x80, 0x00, 0x80, 0x80};  // pixel 0 of four lines: 1 0 1 1
  unsigned char row[1] = {0};
  CopyBits(4, {column, 0}, BitStep::Bytes(1), {row, 0}, BitStep::Bits(1));
  EXPECT_EQ(row[0], 0xB0);

  unsigned char along[1] = {0};
  CopyBits(4, {column, 0}, BitStep::Bits(1), {along, 0}, BitStep::Bits(1));
  EXPECT_EQ(along[0], 0x80);  // the first byte's bits: 1 0 0 0
}

TEST(CopyBitsTest, StepsBackwardsAcrossBytesAndOnlySetsBits) {
  const unsigned char line[2] = {0xC1, 0x80};  // pixels 0, 1, 7 and 8 of 10 set
  unsigned char row[2] = {0x01, 0x00};          // column 7 set before
  // Mirrored: pixel x goes to column 9 - x, starting at the last column.
  CopyBits(10, {line, 0}, BitStep::Bits(1), {row + 1, 1}, BitStep::Bits(-1));
  EXPECT_EQ(row[0], 0x61);  // columns 1 and 2, and column 7 kept
  EXPECT_EQ(row[1], 0xC0);  // columns 8 and 9
}

}  // namespace
}  // namespace korval
