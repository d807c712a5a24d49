// Transfer image writes: a page of scan lines written into a memory-stored
// image in batches, for the orientation codes that copy whole lines (0),
// reverse pixels (3) and transpose (6), in 8-bit grey and 24-bit colour.
// The baseline copies the same bytes line by line with memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "baseline.h"
#include "imagedb/xfer_image_data.h"

namespace {

constexpr KULONG kWidth = 2480;   // A4 at 300 dpi
constexpr KULONG kHeight = 512;   // lines per benchmark iteration
constexpr KULONG kBatch = 64;

void BM_XferWriteLines(benchmark::State& state) {
  const auto orientation = static_cast<KULONG>(state.range(0));
  const auto samples = static_cast<KULONG>(state.range(1));
  const std::size_t line_bytes = static_cast<std::size_t>(kWidth) * samples;
  XferImageData image;
  if (image.Allocate(kWidth, kHeight, 8, samples, orientation, 300, 0, 1, nullptr) != 0) {
    state.SkipWithError("transfer image not allocated");
    return;
  }
  std::vector<unsigned char> lines(line_bytes * kBatch);
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> target(line_bytes * kHeight);
  auto baseline = [&] {
    for (KULONG y = 0; y < kHeight; ++y) {
      std::memcpy(target.data() + y * line_bytes, lines.data() + (y % kBatch) * line_bytes, line_bytes);
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  };
  korval::bench::RunAgainstBaseline(
      state, static_cast<std::int64_t>(line_bytes * kHeight),
      [&] {
        for (KULONG y = 0; y < kHeight; y += kBatch) {
          if (image.WriteLines(lines.data(), y, kBatch, static_cast<KULONG>(line_bytes)) != 0) {
            state.SkipWithError("write failed");
          }
        }
      },
      baseline);
}
BENCHMARK(BM_XferWriteLines)
    ->ArgNames({"orientation", "samples"})
    ->ArgsProduct({{0, 3, 6}, {1, 3}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
