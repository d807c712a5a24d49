// SPDX-License-Identifier: MIT
// The scan demo end to end: `korval scan --pages 10 --dpi 300 --mode color`
// run as a user runs it, against plain writes of the same ten files (one
// write(2) each, to new names) timed in the same run. Counter "ratio": the
// writes' time over the demo's (1 = as fast as writing the files).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "quiet_run.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

const bool kQuick = std::getenv("KORVAL_BENCH_QUICK") != nullptr;

std::string PagePath(const std::string& folder, const char* stem, int page) {
  char name[32];
  std::snprintf(name, sizeof name, "/%s-%03d.bmp", stem, page);
  return folder + name;
}

// Runs the demo with its output in `folder`; true when it exits with 0.
bool RunDemo(const std::string& folder, int pages) {
  std::string pages_text = std::to_string(pages);
  std::vector<std::string> args = {KORVAL_TOOL, "scan",   "--pages", pages_text, "--dpi",
                                   kQuick ? "100" : "300", "--mode", "color",   "--out", folder};
  return korval::bench::RunQuietly(std::move(args), false);
}

bool ReadFile(const std::string& path, std::vector<unsigned char>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  bytes->resize(static_cast<std::size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  bool ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  std::fclose(file);
  return ok;
}

void BM_ScanDemo(benchmark::State& state) {
  const int pages = kQuick ? 1 : 10;
  const std::string folder = korval::bench::MakeTempFolder("korval-demo-bench");
  std::vector<unsigned char> page;
  if (folder.empty() || !RunDemo(folder, pages) || !ReadFile(PagePath(folder, "page", 1), &page)) {
    state.SkipWithError("the demo did not run");
    return;
  }
  double demo = 0;
  double written = 0;
  for (auto _ : state) {
    for (int p = 1; p <= pages; ++p) {
      ::unlink(PagePath(folder, "page", p).c_str());
      ::unlink(PagePath(folder, "plain", p).c_str());
    }
    auto start = Clock::now();
    if (!RunDemo(folder, pages)) state.SkipWithError("the demo failed");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    demo += seconds;
    state.SetIterationTime(seconds);
    start = Clock::now();
    for (int p = 1; p <= pages; ++p) {
      int fd = ::open(PagePath(folder, "plain", p).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      bool ok = fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
      if (fd < 0 || ::close(fd) != 0 || !ok) state.SkipWithError("plain write failed");
    }
    written += std::chrono::duration<double>(Clock::now() - start).count();
  }
  for (int p = 1; p <= pages; ++p) {
    ::unlink(PagePath(folder, "page", p).c_str());
    ::unlink(PagePath(folder, "plain", p).c_str());
  }
  ::rmdir(folder.c_str());
  state.SetBytesProcessed(state.iterations() * pages * static_cast<std::int64_t>(page.size()));
  state.counters["ratio"] = demo > 0 ? written / demo : 0;
}
BENCHMARK(BM_ScanDemo)->UseManualTime()->Iterations(kQuick ? 1 : 5)->Unit(benchmark::kMillisecond);

}  // namespace
