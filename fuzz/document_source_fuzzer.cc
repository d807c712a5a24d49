// SPDX-License-Identifier: MIT
// Fuzzes the document source on arbitrary file bytes: whatever a file
// holds, scanning it as a document either gives every line of the page or
// fails with a reason that names the file, and never crashes. The bytes go
// through the decoders libvips picks for them (PNG, JPEG, TIFF, PDF, PNM)
// and through the source's own checks around them; the page asked for is
// small, in a mode and resolution taken from the input's length.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "documents/document_source.h"
#include "fuzz/fuzz_check.h"
#include "sim/test_page.h"

namespace {

const std::string& DocumentPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korval-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* folder = ::mkdtemp(name.data());
    KORVAL_FUZZ_CHECK(folder != nullptr);
    static std::string made;
    made = folder;
    std::atexit([] {
      ::unlink((made + "/document").c_str());
      ::rmdir(made.c_str());
    });
    return made + "/document";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = DocumentPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  KORVAL_FUZZ_CHECK(file != nullptr);
  KORVAL_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  using korval::sim::ScanMode;
  constexpr ScanMode kModes[] = {ScanMode::kBlackWhite, ScanMode::kGray, ScanMode::kGray16, ScanMode::kColor,
                                 ScanMode::kColor48};
  korval::sim::PageRequest request;
  request.mode = kModes[size % 5];
  request.dpi = (size / 5) % 2 == 0 ? 75 : 150;
  request.width_pixels = 37;
  request.height_lines = 23;
  request.left_mm = (size % 3) * 0.5;
  const korval::sim::ModeLayout layout = korval::sim::LayoutOf(request.mode);
  const std::size_t line_bytes = korval::sim::PackedLineBytes(request.width_pixels, layout);

  // Twice: the platen holds the page for every scan, and a failed scan
  // leaves nothing behind that changes the next one.
  korval::documents::DocumentSource source({path});
  std::vector<unsigned char> first, lines(line_bytes * request.height_lines);
  for (int scan = 0; scan < 2; ++scan) {
    std::string error;
    bool ok = source.BeginPage(request, &error);
    for (std::uint32_t y = 0; ok && y < request.height_lines; y += 5) {
      std::uint32_t count = std::min<std::uint32_t>(5, request.height_lines - y);
      ok = source.ReadLines(y, count, line_bytes, lines.data() + y * line_bytes, &error);
    }
    source.EndPage();
    if (!ok) {
      KORVAL_FUZZ_CHECK(error.compare(0, path.size(), path) == 0);
      KORVAL_FUZZ_CHECK(first.empty());
      continue;
    }
    KORVAL_FUZZ_CHECK(error.empty());
    if (layout.bits_per_sample == 1) {
      // 37 pixels: the last byte's three pad bits stay clear.
      for (std::uint32_t y = 0; y < request.height_lines; ++y) {
        KORVAL_FUZZ_CHECK((lines[y * line_bytes + line_bytes - 1] & 0x07) == 0);
      }
    }
    if (scan == 0) {
      first = lines;
    } else {
      KORVAL_FUZZ_CHECK(lines == first);
    }
  }
  return 0;
}
