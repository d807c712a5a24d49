// SPDX-License-Identifier: MIT
// Writes a grey ramp into a core image on one thread while another thread
// reads it back as it arrives, then saves the image as a TIFF file.
//
//   core_tiff_example [OUT.tif]
#include <korval/korval.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;

std::wstring WidenAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  std::string out = argc > 1 ? argv[1] : "core_image.tif";
  CoreImageData image;
  CORE_IMAGE_PROPERTY property = {};
  property.ResolutionX = property.ResolutionY = 150;
  property.Width = kWidth;
  property.Height = kHeight;
  property.SamplesPerPixel = 1;
  property.BitsPerSample = 8;
  KULONG result = image.SetCoreImageProperty(property);
  if (result != 0) {
    std::fprintf(stderr, "SetCoreImageProperty failed: 0x%X\n", result);
    return 1;
  }

  // The reader waits inside ReadBuffer until each line has been written.
  unsigned long checksum = 0;
  std::thread reader([&] {
    std::vector<unsigned char> line(kWidth);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      if (image.ReadBuffer(line.data(), y * kWidth, kWidth) != 0) return;
      for (unsigned char v : line) checksum += v;
    }
  });

  std::vector<unsigned char> line(kWidth);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) line[x] = static_cast<unsigned char>((x + y) * 255 / (kWidth + kHeight));
    result = image.WriteBuffer(line.data(), y * kWidth, kWidth);
    if (result != 0) {
      std::fprintf(stderr, "WriteBuffer failed: 0x%X\n", result);
      image.SetTerminate(1);
      break;
    }
  }
  reader.join();

  result = image.Save(WidenAscii(out).c_str());
  if (result != 0) {
    std::fprintf(stderr, "Save failed: 0x%X\n", result);
    return 1;
  }
  std::printf("wrote %s (%ux%u grey, read back checksum %lu)\n", out.c_str(), kWidth, kHeight, checksum);
  return 0;
}
