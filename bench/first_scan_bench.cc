// SPDX-License-Identifier: MIT
// The first scan of a process against the later ones: a fresh process
// (this program run again as a child) opens the example device, then
// scans three times, each from Start to its first row read and then to
// the page's end. The baseline is the same process's later scans, so the
// counter "ratio" is a later scan's time to the first row over the first
// scan's (1: the first costs no more; higher is better, as everywhere).
// first_row_ms, later_row_ms and first_page_ms, later_page_ms are the
// times themselves (medians of the iterations' children).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "page_baseline.h"
#include "sim/embedded_device.h"
#include "sim/page_reader.h"
#include "sim/session.h"

extern char** environ;

namespace {

using korval::sim::ScanMode;
using Clock = std::chrono::steady_clock;

constexpr char kChildFlag[] = "--first-scan-child";
constexpr int kScans = 3;

struct Job {
  const char* name;
  ScanMode mode;
  double millimetres;  // a square of this side
};

const Job kJobs[] = {{"colour/200mm", ScanMode::kColor, 200},
                     {"grey/200mm", ScanMode::kGray, 200},
                     {"lineart/200mm", ScanMode::kBlackWhite, 200},
                     {"colour/10mm", ScanMode::kColor, 10}};

double Milliseconds(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// In the child: the scans of `job`, printing the time to the first row and
// to the end of each page; 1 when a scan failed.
int RunChild(const Job& job) {
  korval::sim::EmbeddedDevice embedded;
  korval::sim::Session session;
  std::string path, error;
  if (!embedded.Materialise(&path, &error) || !session.Open(path, &error)) return 1;
  korval::sim::ScanSettings settings;
  settings.pages = 1;
  settings.dpi = 300;
  settings.mode = job.mode;
  settings.width_mm = settings.height_mm = job.millimetres;
  korval::sim::DeviceSettings page;
  if (!session.Configure(settings, &page, &error)) return 1;
  for (int scan = 0; scan < kScans; ++scan) {
    const auto start = Clock::now();
    if (!session.Start(settings, page, korval::sim::kDefaultPagesAhead)) return 1;
    korval::sim::PageReader reader;
    if (!session.NextPage(&reader)) return 1;
    std::vector<unsigned char> rows(reader.RowBytes() * 64);
    std::uint32_t count = 0;
    if (!reader.ReadRows(rows.data(), 1, &count) || count != 1) return 1;
    const double first_row = Milliseconds(start);
    while (!reader.AllRead()) {
      if (!reader.ReadRows(rows.data(), 64, &count)) return 1;
    }
    const double whole = Milliseconds(start);
    if (!session.FinishPage()) return 1;
    session.Reset();
    std::printf("%.6f %.6f\n", first_row, whole);
  }
  return 0;
}

// Runs one child for `job`; false when it did not give every scan's times.
bool SpawnChild(const Job& job, double (*times)[2]) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string name = job.name;
  char* argv[] = {const_cast<char*>("first_scan_bench"), const_cast<char*>(kChildFlag), name.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  const char* at = text.c_str();
  for (int scan = 0; scan < kScans; ++scan) {
    int used = 0;
    if (std::sscanf(at, "%lf %lf\n%n", &times[scan][0], &times[scan][1], &used) != 2) return false;
    at += used;
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void FirstScan(benchmark::State& state, const Job& job) {
  std::vector<double> first_row, later_row, first_page, later_page;
  for (auto _ : state) {
    double times[kScans][2];
    if (!SpawnChild(job, times)) {
      state.SkipWithError("the child's scans failed");
      return;
    }
    first_row.push_back(times[0][0]);
    first_page.push_back(times[0][1]);
    for (int scan = 1; scan < kScans; ++scan) {
      later_row.push_back(times[scan][0]);
      later_page.push_back(times[scan][1]);
    }
  }
  state.counters["first_row_ms"] = Median(first_row);
  state.counters["later_row_ms"] = Median(later_row);
  state.counters["first_page_ms"] = Median(first_page);
  state.counters["later_page_ms"] = Median(later_page);
  state.counters["ratio"] = Median(first_row) > 0 ? Median(later_row) / Median(first_row) : 0;
}

void RegisterAll() {
  for (const Job& job : kJobs) {
    // Large pages only outside CI.
    if (korval::bench::QuickRun() && job.millimetres > 10) continue;
    benchmark::RegisterBenchmark((std::string("FirstScan/") + job.name).c_str(),
                                 [&job](benchmark::State& state) { FirstScan(state, job); })
        ->Iterations(korval::bench::QuickRun() ? 1 : 20)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) {
    for (const Job& job : kJobs) {
      if (job.name == std::string(argv[2])) return RunChild(job);
    }
    return 2;
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
