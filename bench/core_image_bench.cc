// SPDX-License-Identifier: MIT
// Core image throughput: one thread writes a whole image line by line and
// reads it back line by line (the bytes are always there, so no read
// waits). The baseline does the same line copies with memcpy.
#include <korval/core_image_data.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "baseline.h"

namespace {

constexpr std::uint32_t kLines = 1000;

// Line copies into and out of a block of the image's size.
class MemcpyImage {
 public:
  explicit MemcpyImage(std::size_t line) : image_(line * kLines), line_(line, 0x5A), back_(line) {}
  void operator()() {
    std::size_t line = line_.size();
    for (std::size_t y = 0; y < kLines; ++y) std::memcpy(image_.data() + y * line, line_.data(), line);
    for (std::size_t y = 0; y < kLines; ++y) {
      std::memcpy(back_.data(), image_.data() + y * line, line);
      benchmark::DoNotOptimize(back_.data());
    }
    benchmark::ClobberMemory();
  }

 private:
  std::vector<unsigned char> image_;
  std::vector<unsigned char> line_;
  std::vector<unsigned char> back_;
};

// Range: bytes per line (grey 8 bits, 8-bit RGB and 16-bit RGB lines of a
// scanner's widths).
void BM_CoreImageWriteRead(benchmark::State& state) {
  const auto line = static_cast<KULONG>(state.range(0));
  CoreImageData image;
  CORE_IMAGE_PROPERTY property = {};
  property.Width = line;
  property.Height = kLines;
  property.SamplesPerPixel = 1;
  property.BitsPerSample = 8;
  if (image.SetCoreImageProperty(property) != 0) {
    state.SkipWithError("core image buffer not allocated");
    return;
  }
  std::vector<unsigned char> source(line, 0x5A);
  std::vector<unsigned char> back(line);
  MemcpyImage baseline(line);
  korval::bench::RunAgainstBaseline(
      state, std::int64_t{line} * kLines,
      [&] {
        image.ResetWritePoint();
        for (KULONG y = 0; y < kLines; ++y) {
          if (image.WriteBuffer(source.data(), y * line, line) != 0) state.SkipWithError("write failed");
        }
        for (KULONG y = 0; y < kLines; ++y) {
          if (image.ReadBuffer(back.data(), y * line, line) != 0) state.SkipWithError("read failed");
          benchmark::DoNotOptimize(back.data());
        }
      },
      baseline);
}

void BM_MemcpyImageBaseline(benchmark::State& state) {
  MemcpyImage baseline(static_cast<std::size_t>(state.range(0)));
  korval::bench::RunBaseline(state, state.range(0) * kLines, baseline);
}

BENCHMARK(BM_CoreImageWriteRead)->Arg(2550)->Arg(7650)->Arg(30600);
BENCHMARK(BM_MemcpyImageBaseline)->Arg(2550)->Arg(7650)->Arg(30600);

}  // namespace
