// SPDX-License-Identifier: MIT
// A host program built against the installed package: it uses the
// exported classes and the global instances through the umbrella header.
#include <korval/korval.h>

#include <cstdio>
#include <cstring>

int main() {
  CCriticalSection section;
  section.Lock();
  section.Unlock();

  CoreImageData image;
  CORE_IMAGE_PROPERTY property = {};
  property.Width = 4;
  property.Height = 2;
  property.SamplesPerPixel = 1;
  property.BitsPerSample = 8;
  if (image.SetCoreImageProperty(property) != 0) return 1;
  unsigned char row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  if (image.WriteBuffer(row, 0, sizeof row) != 0) return 2;
  unsigned char back[8] = {};
  if (image.ReadBuffer(back, 0, sizeof back) != 0 || std::memcmp(row, back, sizeof row) != 0) return 3;
  if (image.CheckBuffer() != 0) return 4;

  (void)&g_ImageDB;
  (void)&g_ParamDB;
  std::printf("korval %s: host ok\n", KORVAL_VERSION_STRING);
  return IDB_ERR_BLOCKED == 0x7CA63 ? 0 : 5;
}
