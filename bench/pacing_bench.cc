// SPDX-License-Identifier: MIT
// The scanner's pacing. Unpaced/*: a job scanned with pacing off, through
// the bare scanning thread (the loop with no gate) and through the session
// (its gate after every batch: pacing and faults); both against the memcpy
// baseline of the same lines, so their ratios side by side show what the
// gate costs. Paced/*: a paced job's time, and the counter
// "of_configured", measured time over the time the configured speed gives
// (1 = exactly as configured).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "baseline.h"
#include "page_baseline.h"
#include "sim/embedded_device.h"
#include "sim/pacing.h"
#include "sim/session.h"

namespace {

using korval::sim::DeviceSettings;
using korval::sim::ScanSettings;
using korval::sim::Session;
using Clock = std::chrono::steady_clock;

ScanSettings Job(std::uint32_t pages, std::uint32_t dpi) {
  ScanSettings settings;
  settings.pages = pages;
  settings.dpi = dpi;
  settings.mode = korval::sim::ScanMode::kGray;
  settings.delivery_mode = 2;
  return settings;
}

// The example device opened once; the page geometry of `settings`.
Session* OpenSession(const ScanSettings& settings, DeviceSettings* page) {
  static korval::sim::EmbeddedDevice embedded;
  static Session session;
  static bool opened = false;
  std::string path, error;
  if (!opened && (!embedded.Materialise(&path, &error) || !session.Open(path, &error))) return nullptr;
  opened = true;
  return session.Configure(settings, page, &error) ? &session : nullptr;
}

// Seconds one job of `settings` takes to scan, through the session or the
// bare scanning thread; negative when it did not run.
double ScanJob(Session* session, const ScanSettings& settings, const DeviceSettings& page, bool bare) {
  static korval::sim::ScanningThread thread;
  const auto start = Clock::now();
  if (bare) {
    if (!thread.Start(settings, page)) return -1;
    thread.End();
  } else {
    if (!session->Start(settings, page, 0)) return -1;
    session->Join();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (bare) {
    Session::Cancel();  // the bare thread leaves its state: the session's teardown clears it
  }
  session->Reset();
  return seconds;
}

void Unpaced(benchmark::State& state, bool bare) {
  const ScanSettings settings = Job(korval::bench::QuickRun() ? 1 : 4, korval::bench::QuickRun() ? 100 : 300);
  DeviceSettings page;
  Session* session = OpenSession(settings, &page);
  if (session == nullptr) {
    state.SkipWithError("the example device did not open");
    return;
  }
  session->SetPacing(korval::sim::Pacing{});
  korval::bench::ScanSource source(page.width_pixels, page.height_lines * settings.pages, settings.batch_lines, 256);
  korval::bench::PageCopyBaseline baseline(source);
  korval::bench::RunTimedAgainstBaseline(
      state, static_cast<std::int64_t>(source.line_bytes()) * source.lines(),
      [&] { return ScanJob(session, settings, page, bare); }, [&baseline] { baseline(); });
}

void BM_UnpacedBareThread(benchmark::State& state) { Unpaced(state, true); }
void BM_UnpacedSession(benchmark::State& state) { Unpaced(state, false); }

void BM_Paced(benchmark::State& state) {
  const std::uint32_t dpi = static_cast<std::uint32_t>(state.range(0));
  const ScanSettings settings = Job(1, dpi);
  DeviceSettings page;
  Session* session = OpenSession(settings, &page);
  korval::sim::Pacing pacing;
  std::string error;
  if (session == nullptr || !korval::sim::ParsePacing("300ppm@300", &pacing, &error)) {
    state.SkipWithError("the example device did not open");
    return;
  }
  session->SetPacing(pacing);
  const double configured =
      static_cast<double>(korval::sim::LineNanoseconds(pacing, dpi, settings.mode)) * page.height_lines / 1e9;
  korval::bench::ScanSource source(page.width_pixels, page.height_lines, settings.batch_lines, 256);
  korval::bench::PageCopyBaseline baseline(source);
  double total = 0;
  korval::bench::RunTimedAgainstBaseline(
      state, static_cast<std::int64_t>(source.line_bytes()) * source.lines(),
      [&] {
        const double seconds = ScanJob(session, settings, page, false);
        total += seconds;
        return seconds;
      },
      [&baseline] { baseline(); });
  session->SetPacing(korval::sim::Pacing{});
  state.counters["of_configured"] = total / static_cast<double>(state.iterations()) / configured;
}

BENCHMARK(BM_UnpacedBareThread)->Name("Unpaced/gray/bare_thread")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpacedSession)->Name("Unpaced/gray/session")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paced)->Name("Paced/gray/300ppm")->Arg(100)->Arg(300)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

}  // namespace
