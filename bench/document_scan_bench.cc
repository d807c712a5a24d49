// SPDX-License-Identifier: MIT
// `korval scan --document` of a PDF page and a JPEG page against the same
// scan of the test page, each run as a user runs it (one process a scan,
// rows read while scanning, written as PNM). Counter "ratio": the test
// page's time over the document's (1 = as fast as the test page).
// "peak_rss_MiB" is the scan process's peak resident memory;
// "page_MiB" the page's own size, which the library holds in memory, and
// "over_page_MiB" what the process needs beyond it (libraries, the
// decoder's strips, the encoder's buffers): the bound a document scan is
// held to.
//
// The fixtures are made by Pillow when the program starts: an A4 page at
// 300 dpi with coloured shapes, saved as JPEG and as a one-page PDF.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "baseline.h"
#include "page_baseline.h"
#include "quiet_run.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  bool ok = false;
  double seconds = 0;
  double peak_mib = 0;
};

Run Spawn(std::vector<std::string> args) {
  Run run;
  rusage usage{};
  auto start = Clock::now();
  run.ok = korval::bench::RunQuietly(std::move(args), true, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
  return run;
}

// The fixtures, made once: FOLDER/page.jpg and FOLDER/page.pdf.
const std::string& Fixtures() {
  static const std::string folder = [] {
    std::string made = korval::bench::MakeTempFolder("korval-doc-bench");
    std::string script =
        "from PIL import Image, ImageDraw\n"
        "im = Image.new('RGB', (2480, 3508), (250, 250, 245))\n"
        "d = ImageDraw.Draw(im)\n"
        "for i in range(40):\n"
        "    d.rectangle((60 * i, 80 * i, 60 * i + 700, 80 * i + 300), fill=(6 * i, 255 - 6 * i, 120))\n"
        "    d.ellipse((2400 - 55 * i, 90 * i, 2480 - 30 * i, 90 * i + 400), fill=(200, 4 * i, 60))\n"
        "im.save('" + made + "/page.jpg', quality=90, dpi=(300, 300))\n"
        "im.save('" + made + "/page.pdf', resolution=300, quality=90)\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    if (made.empty() || std::system(command.c_str()) != 0) made.clear();
    static std::string removed;
    removed = made;
    if (!made.empty()) std::atexit([] { std::system(("rm -rf '" + removed + "'").c_str()); });
    return made;
  }();
  return folder;
}

Run Scan(const std::string& document, int dpi, const std::string& out) {
  std::vector<std::string> args = {KORVAL_TOOL, "scan",   "--quiet", "--pages",    "1",
                                   "--dpi",     std::to_string(dpi), "--mode", "color", "--transfer",
                                   "memory",    "--out",  out};
  if (!document.empty()) {
    args.push_back("--document");
    args.push_back(document);
  }
  return Spawn(args);
}

// `kind`: "pdf", "jpg" or "" (the test page alone, the baseline).
void DocumentScan(benchmark::State& state, const char* kind, int dpi) {
  const std::string& fixtures = Fixtures();
  std::string out = korval::bench::MakeTempFolder("korval-doc-bench");
  if (fixtures.empty() || out.empty()) {
    state.SkipWithError("cannot make the fixtures (Pillow) or a folder");
    return;
  }
  const std::string document = *kind != '\0' ? fixtures + "/page." + kind : std::string();
  double seconds = 0, baseline_seconds = 0, peak = 0, baseline_peak = 0;
  for (auto _ : state) {
    Run run = Scan(document, dpi, out);
    Run baseline = Scan("", dpi, out);
    if (!run.ok || !baseline.ok) {
      state.SkipWithError("korval scan failed");
      break;
    }
    state.SetIterationTime(run.seconds);
    seconds += run.seconds;
    baseline_seconds += baseline.seconds;
    peak = std::max(peak, run.peak_mib);
    baseline_peak = std::max(baseline_peak, baseline.peak_mib);
  }
  std::system(("rm -rf '" + out + "'").c_str());
  // A4 (210 x 297 mm) at `dpi`, three bytes a pixel.
  const double width = static_cast<double>(static_cast<long>(210.0 / 25.4 * dpi + 0.5));
  const double height = static_cast<double>(static_cast<long>(297.0 / 25.4 * dpi + 0.5));
  const double page_mib = width * height * 3 / (1024.0 * 1024.0);
  korval::bench::SetRatio(state, seconds, baseline_seconds);
  state.counters["peak_rss_MiB"] = peak;
  state.counters["test_page_peak_rss_MiB"] = baseline_peak;
  state.counters["page_MiB"] = page_mib;
  state.counters["over_page_MiB"] = peak - page_mib;
}

void Register() {
  const bool quick = korval::bench::QuickRun();
  for (const char* kind : {"pdf", "jpg", ""}) {
    std::string name = std::string("DocumentScan/") + (*kind != '\0' ? kind : "test_page");
    const int dpi = quick ? 100 : 300;
    benchmark::RegisterBenchmark((name + "/" + std::to_string(dpi)).c_str(), DocumentScan, kind, dpi)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(quick ? 1 : 3);
  }
  // The memory bound at 600 dpi: a 100 MiB page.
  if (!quick) {
    benchmark::RegisterBenchmark("DocumentScan/pdf/600", DocumentScan, "pdf", 600)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
}

const bool kRegistered = (Register(), true);

}  // namespace
