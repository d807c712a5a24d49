// SPDX-License-Identifier: MIT
// scanimage through the SANE backend, against two references measured in
// the same run; both start a process, set up a device, produce the page
// and write one PNM file:
//  - ScanimageA4Colour: an A4 colour page against `korval scan` of the same
//    page (rows read while scanning, written as PPM); "ratio" is
//    scanimage's time over korval scan's;
//  - ScanimageAgainstTest: colour, grey and line art against SANE's own
//    `test` backend delivering the same bytes (the same mode, resolution
//    and area; 200 x 200 mm, the largest area the test backend offers,
//    and 10 x 10 mm);
//    "ratio" is the test backend's time over ours (1: as fast).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sane_workspace.h"

namespace {

using korval::bench::Quote;

// A private dll.conf that names both backends.
struct Workspace : korval::bench::SaneWorkspace {
  Workspace() : SaneWorkspace(Files{{"dll.conf", "korval\ntest\n"}}) {}
};

// The seconds of one run of `command`. SANE's test backend now and then
// hangs at the end of a page (scanimage left waiting on a futex, seen on
// this machine), so a run is stopped after 15 seconds (a page here takes
// well under one) and tried again, up to three times.
double SecondsOf(const std::string& command, bool* failed) {
  constexpr int kStoppedByTimeout = 124;
  const std::string bounded = "timeout 15 sh -c " + Quote(command);
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto start = std::chrono::steady_clock::now();
    const int status = std::system(bounded.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status == 0) return seconds;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kStoppedByTimeout) break;
  }
  *failed = true;
  return 0;
}

void BM_ScanimageA4Colour(benchmark::State& state) {
  const std::string dpi = std::to_string(state.range(0));
  Workspace work;
  if (!work.ok()) {
    state.SkipWithError("no workspace");
    return;
  }
  const std::string out = work.folder() + "/sane.pnm";
  const std::string sane = Quote(KORVAL_SCANIMAGE) + " -d korval:sim --format=pnm --mode Color --resolution " + dpi +
                           " -x 210 -y 297 -o " + Quote(out) + " 2>/dev/null";
  const std::string korval = Quote(KORVAL_TOOL) + " scan --quiet --pages 1 --mode color --size a4 --transfer memory --dpi " +
                             dpi + " --out " + Quote(work.folder() + "/k") + " >/dev/null";
  double sane_seconds = 0, korval_seconds = 0;
  bool failed = false;
  for (auto _ : state) {
    double seconds = SecondsOf(sane, &failed);
    sane_seconds += seconds;
    state.SetIterationTime(seconds);
    korval_seconds += SecondsOf(korval, &failed);
  }
  if (failed) {
    state.SkipWithError("a scan failed");
    return;
  }
  state.counters["ratio"] = korval_seconds > 0 ? sane_seconds / korval_seconds : 0;
  state.counters["korval_scan_s"] = korval_seconds / static_cast<double>(state.iterations());
  // 24-bit A4: 210 x 297 mm.
  const double pixels = (210 / 25.4 * state.range(0)) * (297 / 25.4 * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(pixels * 3) * state.iterations());
}

BENCHMARK(BM_ScanimageA4Colour)->Arg(300)->Arg(600)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// `mode` is our backend's mode; the test backend has Gray with depth 1 for
// line art.
void BM_ScanimageAgainstTest(benchmark::State& state, const std::string& mode, int millimetres = 200) {
  Workspace work;
  if (!work.ok()) {
    state.SkipWithError("no workspace");
    return;
  }
  const std::string side = std::to_string(millimetres);
  const std::string scanimage =
      Quote(KORVAL_SCANIMAGE) + " --format=pnm --resolution 300 -l 0 -t 0 -x " + side + " -y " + side + " -o ";
  const std::string ours =
      scanimage + Quote(work.folder() + "/korval.pnm") + " -d korval:sim --mode " + mode + " 2>/dev/null";
  const std::string test_mode = mode == "Lineart" ? "Gray --depth 1" : mode + " --depth 8";
  const std::string test = scanimage + Quote(work.folder() + "/test.pnm") + " -d test --mode " + test_mode +
                           " --test-picture 'Color pattern' 2>/dev/null";
  double our_seconds = 0, test_seconds = 0;
  bool failed = false;
  for (auto _ : state) {
    double seconds = SecondsOf(ours, &failed);
    our_seconds += seconds;
    state.SetIterationTime(seconds);
    test_seconds += SecondsOf(test, &failed);
  }
  if (failed) {
    state.SkipWithError("a scan failed");
    return;
  }
  state.counters["ratio"] = our_seconds > 0 ? test_seconds / our_seconds : 0;
  state.counters["test_backend_s"] = test_seconds / static_cast<double>(state.iterations());
}

// KORVAL_BENCH_QUICK set: one scan of each, a check that it runs.
const int kAgainstTestRuns = std::getenv("KORVAL_BENCH_QUICK") != nullptr ? 1 : 5;
BENCHMARK_CAPTURE(BM_ScanimageAgainstTest, colour, std::string("Color"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kAgainstTestRuns);
BENCHMARK_CAPTURE(BM_ScanimageAgainstTest, grey, std::string("Gray"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kAgainstTestRuns);
BENCHMARK_CAPTURE(BM_ScanimageAgainstTest, lineart, std::string("Lineart"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kAgainstTestRuns);
// A 10 x 10 mm scan: what a process pays to open the device, set it up and
// start, with almost no page.
BENCHMARK_CAPTURE(BM_ScanimageAgainstTest, colour_10mm, std::string("Color"), 10)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kAgainstTestRuns);
BENCHMARK_CAPTURE(BM_ScanimageAgainstTest, grey_10mm, std::string("Gray"), 10)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kAgainstTestRuns);
BENCHMARK_CAPTURE(BM_ScanimageAgainstTest, lineart_10mm, std::string("Lineart"), 10)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kAgainstTestRuns);

}  // namespace
