// SPDX-License-Identifier: MIT
// The scan demos end to end, run as a user runs them, against plain writes
// of the same files (one write(2) each, to new names) timed in the same
// run: `korval scan --pages 10 --dpi 300 --mode color`, and the README's
// `korval scan --out scans` (three pages at the defaults). Counter
// "ratio": the writes' time over the demo's (1 = as fast as writing the
// files). And the start of the tool itself: `korval --version` against
// `scanimage --version`, ratio scanimage's time over korval's.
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

// A demo: the arguments of `korval scan` before --out, and its pages.
struct Demo {
  std::vector<std::string> options;
  int pages;
};

const Demo kTenPageDemo = {{"--pages", kQuick ? "1" : "10", "--dpi", kQuick ? "100" : "300", "--mode", "color"},
                           kQuick ? 1 : 10};
const Demo kReadmeDemo = {{}, 3};

// Runs the demo with its output in `folder`; true when it exits with 0.
bool RunDemo(const Demo& demo, const std::string& folder) {
  std::vector<std::string> args = {KORVAL_TOOL, "scan"};
  args.insert(args.end(), demo.options.begin(), demo.options.end());
  args.insert(args.end(), {"--out", folder});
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

void RunAgainstWrites(benchmark::State& state, const Demo& run) {
  const int pages = run.pages;
  const std::string folder = korval::bench::MakeTempFolder("korval-demo-bench");
  std::vector<unsigned char> page;
  if (folder.empty() || !RunDemo(run, folder) || !ReadFile(PagePath(folder, "page", 1), &page)) {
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
    if (!RunDemo(run, folder)) state.SkipWithError("the demo failed");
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

void BM_ScanDemo(benchmark::State& state) { RunAgainstWrites(state, kTenPageDemo); }
BENCHMARK(BM_ScanDemo)->UseManualTime()->Iterations(kQuick ? 1 : 5)->Unit(benchmark::kMillisecond);

void BM_ReadmeDemo(benchmark::State& state) { RunAgainstWrites(state, kReadmeDemo); }
BENCHMARK(BM_ReadmeDemo)->UseManualTime()->Iterations(kQuick ? 1 : 20)->Unit(benchmark::kMillisecond);

// korval --version and scanimage --version in turn: what starting the
// program costs (loading its libraries, relocations, static set-up).
void BM_Version(benchmark::State& state) {
  const std::string scanimage = "/usr/bin/scanimage";
  if (::access(scanimage.c_str(), X_OK) != 0) {
    state.SkipWithError("scanimage is not installed (sane-utils)");
    return;
  }
  double korval = 0;
  double baseline = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!korval::bench::RunQuietly({KORVAL_TOOL, "--version"}, false)) state.SkipWithError("korval failed");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    korval += seconds;
    state.SetIterationTime(seconds);
    start = Clock::now();
    if (!korval::bench::RunQuietly({scanimage, "--version"}, false)) state.SkipWithError("scanimage failed");
    baseline += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["ratio"] = korval > 0 ? baseline / korval : 0;
}
BENCHMARK(BM_Version)->UseManualTime()->Iterations(kQuick ? 1 : 200)->Unit(benchmark::kMillisecond);

}  // namespace
