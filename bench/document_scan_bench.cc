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
// HeavyPdf scans an A4 PDF page whose content stream draws 60000 shapes
// against pdftocairo and pdftoppm drawing the same page (all writing PNG).
//
// RasterAgainstVips scans the JPEG and the PNG page at their own size
// (300 dpi) against `vips copy` and at 150 dpi against `vips resize` of
// the same file to 0.5, both writing PPM.
//
// The fixtures are made when the program starts: an A4 page at 300 dpi
// with coloured shapes, saved by Pillow as JPEG, as PNG and as a one-page
// PDF, and the heavy PDF, written by a small script.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// FOLDER/heavy.pdf: an A4 page whose content stream draws 60000 small
// filled shapes and strokes (1.6 MB), written by hand as a PDF.
const char kHeavyPdfScript[] =
    "import random, zlib\n"
    "random.seed(7)\n"
    "ops = []\n"
    "for i in range(60000):\n"
    "    x, y = random.uniform(20, 575), random.uniform(20, 822)\n"
    "    ops.append('%.3f %.3f %.3f rg' % (random.random(), random.random(), random.random()))\n"
    "    if i % 3 == 0:\n"
    "        ops.append('%.2f %.2f %.2f %.2f re f' % (x, y, random.uniform(1, 30), random.uniform(1, 30)))\n"
    "    elif i % 3 == 1:\n"
    "        ops.append('%.2f w %.2f %.2f m %.2f %.2f l %.2f %.2f l S' % (random.uniform(0.2, 2), x, y,\n"
    "                   x + random.uniform(-40, 40), y + random.uniform(-40, 40), x + random.uniform(-40, 40),\n"
    "                   y + random.uniform(-40, 40)))\n"
    "    else:\n"
    "        ops.append('%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c h f' % (x, y, x + 8, y + 14, x + 16, y - 6,\n"
    "                   x + 3, y - 9))\n"
    "content = zlib.compress('\\n'.join(ops).encode())\n"
    "objs = [b'<</Type/Catalog/Pages 2 0 R>>', b'<</Type/Pages/Kids[3 0 R]/Count 1>>',\n"
    "        b'<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Contents 4 0 R>>',\n"
    "        b'<</Length %d/Filter/FlateDecode>>stream\\n' % len(content) + content + b'\\nendstream']\n"
    "out = bytearray(b'%PDF-1.4\\n')\n"
    "offsets = []\n"
    "for k, body in enumerate(objs, 1):\n"
    "    offsets.append(len(out))\n"
    "    out += b'%d 0 obj\\n' % k + body + b'\\nendobj\\n'\n"
    "xref = len(out)\n"
    "out += b'xref\\n0 %d\\n0000000000 65535 f \\n' % (len(objs) + 1)\n"
    "for o in offsets:\n"
    "    out += b'%010d 00000 n \\n' % o\n"
    "out += b'trailer\\n<</Size %d/Root 1 0 R>>\\nstartxref\\n%d\\n%%%%EOF\\n' % (len(objs) + 1, xref)\n"
    "open(FOLDER + '/heavy.pdf', 'wb').write(out)\n";

// The fixtures, made once: FOLDER/page.jpg, FOLDER/page.png, FOLDER/page.pdf and
// FOLDER/heavy.pdf.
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
        "im.save('" + made + "/page.png', dpi=(300, 300))\n"
        "im.save('" + made + "/page.pdf', resolution=300, quality=90)\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    if (made.empty() || std::system(command.c_str()) != 0) made.clear();
    if (!made.empty()) {
      // The script goes through a file: it holds quotes of both kinds.
      const std::string heavy = made + "/heavy.py";
      FILE* file = std::fopen(heavy.c_str(), "w");
      const std::string text = "FOLDER = '" + made + "'\n" + kHeavyPdfScript;
      const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
      if (file != nullptr) std::fclose(file);
      if (!written || std::system(("/usr/bin/python3 '" + heavy + "'").c_str()) != 0) made.clear();
    }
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

// The summed times and the peak memory of each iteration's two runs.
struct Totals {
  double seconds = 0, baseline_seconds = 0, peak = 0, baseline_peak = 0;
};

// Runs `measured` and then `baseline` once an iteration, the iteration
// timed by the first; stops the benchmark with `failure` when one fails.
template <typename Measured, typename Baseline>
Totals TimePairs(benchmark::State& state, Measured measured, Baseline baseline, const char* failure) {
  Totals totals;
  for (auto _ : state) {
    const Run run = measured();
    const Run reference = baseline();
    if (!run.ok || !reference.ok) {
      state.SkipWithError(failure);
      break;
    }
    state.SetIterationTime(run.seconds);
    totals.seconds += run.seconds;
    totals.baseline_seconds += reference.seconds;
    totals.peak = std::max(totals.peak, run.peak_mib);
    totals.baseline_peak = std::max(totals.baseline_peak, reference.peak_mib);
  }
  return totals;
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
  const Totals totals = TimePairs(
      state, [&] { return Scan(document, dpi, out); }, [&] { return Scan("", dpi, out); }, "korval scan failed");
  const double seconds = totals.seconds, baseline_seconds = totals.baseline_seconds;
  const double peak = totals.peak, baseline_peak = totals.baseline_peak;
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

// The heavy page through `korval scan` (PNG) against poppler's own
// `reference` ("pdftocairo" or "pdftoppm") drawing the whole page in one
// go (PNG), the references a user compares with. Counter "ratio": the
// reference's time over ours. (How often poppler interprets the page in
// our scan is documents_pdf_test's: once.)
void HeavyPdfScan(benchmark::State& state, int dpi, const char* reference) {
  const std::string& fixtures = Fixtures();
  std::string out = korval::bench::MakeTempFolder("korval-doc-bench");
  if (fixtures.empty() || out.empty()) {
    state.SkipWithError("cannot make the fixtures (Pillow) or a folder");
    return;
  }
  const std::string pdf = fixtures + "/heavy.pdf";
  const Totals totals = TimePairs(
      state,
      [&] {
        return Spawn({KORVAL_TOOL, "scan", "--quiet", "--pages", "1", "--dpi", std::to_string(dpi), "--mode",
                      "color", "--size", "210x297", "--format", "png", "--document", pdf, "--out", out});
      },
      [&] {
        return Spawn({std::string("/usr/bin/") + reference, "-png", "-r", std::to_string(dpi), "-singlefile", pdf,
                      out + "/reference"});
      },
      "korval scan or the reference failed");
  const double seconds = totals.seconds, baseline_seconds = totals.baseline_seconds;
  std::system(("rm -rf '" + out + "'").c_str());
  korval::bench::SetRatio(state, seconds, baseline_seconds);
  state.counters[std::string(reference) + "_s"] =
      baseline_seconds / std::max<double>(1, static_cast<double>(state.iterations()));
  state.counters["peak_rss_MiB"] = totals.peak;
  state.counters[std::string(reference) + "_peak_rss_MiB"] = totals.baseline_peak;
}

// The raster page `kind` ("jpg" or "png") through `korval scan` (PNM) at
// `dpi`, against the libvips command line reading the same file and
// writing PPM: `vips copy` at the page's own 300 dpi, `vips resize` by
// the same factor otherwise. Counter "ratio": vips's time over ours;
// "x_vips" its inverse (the time as a multiple of vips's).
void RasterAgainstVips(benchmark::State& state, const char* kind, int dpi) {
  const std::string& fixtures = Fixtures();
  std::string out = korval::bench::MakeTempFolder("korval-doc-bench");
  if (fixtures.empty() || out.empty()) {
    state.SkipWithError("cannot make the fixtures (Pillow) or a folder");
    return;
  }
  const char kVips[] = "/usr/bin/vips";
  if (::access(kVips, X_OK) != 0) {
    state.SkipWithError("the vips command (Debian libvips-tools) is not installed");
    return;
  }
  const std::string document = fixtures + "/page." + kind, reference = out + "/reference.ppm";
  std::vector<std::string> vips = {kVips, "copy", document, reference};
  if (dpi != 300) vips = {kVips, "resize", document, reference, std::to_string(dpi / 300.0)};
  const Totals totals = TimePairs(
      state, [&] { return Scan(document, dpi, out); }, [&] { return Spawn(vips); }, "korval scan or vips failed");
  std::system(("rm -rf '" + out + "'").c_str());
  korval::bench::SetRatio(state, totals.seconds, totals.baseline_seconds);
  state.counters["x_vips"] = totals.baseline_seconds > 0 ? totals.seconds / totals.baseline_seconds : 0;
  state.counters["peak_rss_MiB"] = totals.peak;
  state.counters["vips_peak_rss_MiB"] = totals.baseline_peak;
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
  // A page whose content stream is heavy, against pdftocairo and pdftoppm.
  for (int dpi : quick ? std::vector<int>{100} : std::vector<int>{300, 600}) {
    for (const char* reference : {"pdftocairo", "pdftoppm"}) {
      benchmark::RegisterBenchmark(("HeavyPdf/" + std::to_string(dpi) + "/" + reference).c_str(), HeavyPdfScan,
                                   dpi, reference)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(quick ? 1 : 2);
    }
  }
  // Raster pages at their own size and resized, against libvips's command.
  for (const char* kind : {"jpg", "png"}) {
    for (int dpi : {300, 150}) {
      const std::string name = std::string("RasterAgainstVips/") + kind + (dpi == 300 ? "/copy" : "/resize150");
      benchmark::RegisterBenchmark(name.c_str(), RasterAgainstVips, kind, dpi)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(quick ? 1 : 10);
    }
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
