// SPDX-License-Identifier: MIT
// Saving a transfer image as BMP: an A4 24-bit page at 300 dpi saved to a
// new name and over an existing file, each against one write(2) of the
// same bytes into a new file, timed in turn in every iteration. Counter
// "ratio": the write's time over the save's (1 = as fast as one write).
// "x_new_name" (the save over a file only): its time over a save to a new
// name measured beside it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagedb/xfer_image_data.h"
#include "temp_folder.h"

namespace {

constexpr KULONG kWidth = 2480;
constexpr KULONG kHeight = 3508;
constexpr KULONG kMemory = 1;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool WriteOnce(const std::string& path, const std::vector<unsigned char>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

// The page, filled; `bmp` receives its saved bytes for the baseline.
bool MakePage(XferImageData* image, const std::string& folder, std::vector<unsigned char>* bmp) {
  if (image->Allocate(kWidth, kHeight, 8, 3, 0, 300, 0, kMemory, nullptr) != 0) return false;
  std::vector<unsigned char> line(kWidth * 3);
  for (KULONG y = 0; y < kHeight; ++y) {
    for (std::size_t x = 0; x < line.size(); ++x) line[x] = static_cast<unsigned char>(x * 7 + y);
    if (image->WriteLines(line.data(), y, 1, static_cast<KULONG>(line.size())) != 0) return false;
  }
  image->SetCompleteFlag(1);
  std::string probe = folder + "/probe.bmp";
  if (image->SaveToFile(Wide(probe).c_str()) != 0) return false;
  FILE* file = std::fopen(probe.c_str(), "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  bmp->resize(static_cast<std::size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  bool ok = std::fread(bmp->data(), 1, bmp->size(), file) == bmp->size();
  std::fclose(file);
  ::unlink(probe.c_str());
  return ok;
}

void BM_SaveXferImageData(benchmark::State& state) {
  const bool over_existing = state.range(0) != 0;
  const std::string folder = korval::bench::MakeTempFolder("korval-save-bench");
  XferImageData image;
  std::vector<unsigned char> bmp;
  if (folder.empty() || !MakePage(&image, folder, &bmp)) {
    state.SkipWithError("page not made");
    return;
  }
  const std::string target = folder + "/page.bmp";
  const std::string fresh = folder + "/fresh.bmp";
  const std::string baseline = folder + "/baseline.bmp";
  const std::wstring wide_target = Wide(target);
  const std::wstring wide_fresh = Wide(fresh);
  double saved = 0, written = 0, saved_fresh = 0;
  if (over_existing && image.SaveToFile(wide_target.c_str()) != 0) state.SkipWithError("first save failed");
  for (auto _ : state) {
    if (!over_existing) ::unlink(target.c_str());
    ::unlink(baseline.c_str());
    ::unlink(fresh.c_str());
    auto start = Clock::now();
    if (image.SaveToFile(wide_target.c_str()) != 0) state.SkipWithError("save failed");
    double seconds = Since(start);
    saved += seconds;
    state.SetIterationTime(seconds);
    start = Clock::now();
    if (!WriteOnce(baseline, bmp)) state.SkipWithError("write failed");
    written += Since(start);
    if (over_existing) {
      start = Clock::now();
      if (image.SaveToFile(wide_fresh.c_str()) != 0) state.SkipWithError("save failed");
      saved_fresh += Since(start);
    }
  }
  for (const std::string& path : {target, fresh, baseline}) ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bmp.size()));
  state.counters["ratio"] = saved > 0 ? written / saved : 0;
  if (over_existing) state.counters["x_new_name"] = saved_fresh > 0 ? saved / saved_fresh : 0;
}
BENCHMARK(BM_SaveXferImageData)
    ->ArgName("over_existing")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(std::getenv("KORVAL_BENCH_QUICK") != nullptr ? 1 : 40)
    ->Unit(benchmark::kMillisecond);

}  // namespace
