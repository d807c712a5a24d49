// SPDX-License-Identifier: MIT
// The SANE backend's first scan of a process against SANE's own `test`
// backend, through SANE's dll layer as scanimage uses it, each run in a
// fresh child process (this program again) so that every scan is the
// first of its process. Timed inside the child, from before sane_open:
//  - open_ms: sane_open (which loads and starts the backend) and setting
//    the mode, depth, resolution and area;
//  - first_row_ms: from sane_start to the first whole row read;
//  - page_ms: from sane_start to the page's end.
// "ratio" is the test backend's median time to the first row over ours
// (1: as soon; higher is better, as everywhere); open_ratio and
// page_ratio the same for the other two. Line art is the test backend's
// Gray at depth 1. Both deliver the same size of page: 300 dpi, a square
// of 200 or 10 mm.
#include <benchmark/benchmark.h>

#include <sane/sane.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "page_baseline.h"
#include "sane_workspace.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kChildFlag[] = "--sane-first-row-child";

struct Job {
  const char* name;
  const char* mode;  // ours; the test backend's is Gray for line art
  int millimetres;
};

const Job kJobs[] = {{"colour/200mm", "Color", 200}, {"grey/200mm", "Gray", 200}, {"lineart/200mm", "Lineart", 200},
                     {"colour/10mm", "Color", 10},   {"grey/10mm", "Gray", 10},   {"lineart/10mm", "Lineart", 10}};

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sets option `name` of `handle` to `number` (an integer, or millimetres
// for a fixed-point option) or to `text`; false when it has no such option.
bool SetOption(SANE_Handle handle, const char* name, double number, const char* text = nullptr) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle, i);
    if (option == nullptr) return false;
    if (option->name == nullptr || std::strcmp(option->name, name) != 0) continue;
    SANE_Int info = 0;
    if (option->type == SANE_TYPE_STRING) {
      std::vector<char> value(static_cast<std::size_t>(std::max<SANE_Int>(option->size, 64)), '\0');
      std::snprintf(value.data(), value.size(), "%s", text);
      return sane_control_option(handle, i, SANE_ACTION_SET_VALUE, value.data(), &info) == SANE_STATUS_GOOD;
    }
    SANE_Word value = option->type == SANE_TYPE_FIXED ? SANE_FIX(number) : static_cast<SANE_Word>(number);
    return sane_control_option(handle, i, SANE_ACTION_SET_VALUE, &value, &info) == SANE_STATUS_GOOD;
  }
}

// In the child: one scan of `job` on `device`, printing its three times;
// 1 when something failed.
int RunChild(const Job& job, const std::string& device) {
  const bool test = device == "test";
  SANE_Int version = 0;
  if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return 1;
  const auto opening = Clock::now();
  SANE_Handle handle = nullptr;
  if (sane_open(device.c_str(), &handle) != SANE_STATUS_GOOD) return 1;
  const bool lineart = std::strcmp(job.mode, "Lineart") == 0;
  bool set = SetOption(handle, "mode", 0, test && lineart ? "Gray" : job.mode);
  if (test) {
    set = set && SetOption(handle, "depth", lineart ? 1 : 8) &&
          SetOption(handle, "test-picture", 0, "Color pattern");
  }
  set = set && SetOption(handle, "resolution", 300) && SetOption(handle, "tl-x", 0) && SetOption(handle, "tl-y", 0) &&
        SetOption(handle, "br-x", job.millimetres) && SetOption(handle, "br-y", job.millimetres);
  if (!set) return 1;
  const auto starting = Clock::now();
  if (sane_start(handle) != SANE_STATUS_GOOD) return 1;
  SANE_Parameters parameters{};
  if (sane_get_parameters(handle, &parameters) != SANE_STATUS_GOOD || parameters.bytes_per_line <= 0) return 1;
  // scanimage's buffer size.
  std::vector<SANE_Byte> buffer(32 * 1024);
  long long total = 0;
  Clock::time_point first_row{};
  bool have_row = false;
  for (;;) {
    SANE_Int length = 0;
    const SANE_Status status = sane_read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
    if (status == SANE_STATUS_EOF) break;
    if (status != SANE_STATUS_GOOD) return 1;
    total += length;
    if (!have_row && total >= parameters.bytes_per_line) {
      first_row = Clock::now();
      have_row = true;
    }
  }
  const auto ended = Clock::now();
  sane_cancel(handle);
  sane_close(handle);
  sane_exit();
  if (!have_row) return 1;
  std::printf("%.6f %.6f %.6f\n", Milliseconds(opening, starting), Milliseconds(starting, first_row),
              Milliseconds(starting, ended));
  return 0;
}

// A private dll.conf that names both backends.
struct Workspace : korval::bench::SaneWorkspace {
  Workspace() : SaneWorkspace(Files{{"dll.conf", "korval\ntest\n"}}) {}
};

// One child scan; false when it did not give its times. SANE's test
// backend now and then hangs at the end of a page (seen with scanimage on
// this machine too), so a child still running after 15 seconds (a scan
// here takes milliseconds) is killed and the scan tried again, up to three
// times.
bool SpawnChildOnce(const Job& job, const char* device, double (&times)[3], bool* hung);

bool SpawnChild(const Job& job, const char* device, double (&times)[3]) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool hung = false;
    if (SpawnChildOnce(job, device, times, &hung)) return true;
    if (!hung) return false;
  }
  return false;
}

bool SpawnChildOnce(const Job& job, const char* device, double (&times)[3], bool* hung) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string name = job.name;
  std::string device_name = device;
  char* argv[] = {const_cast<char*>("sane_first_row_bench"), const_cast<char*>(kChildFlag), name.data(),
                  device_name.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd readable{out[0], POLLIN, 0};
    if (spawned != 0 || left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (spawned != 0) return false;
  if (Clock::now() >= deadline) {
    kill(child, SIGKILL);
    *hung = true;
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return std::sscanf(text.c_str(), "%lf %lf %lf", &times[0], &times[1], &times[2]) == 3;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void FirstRow(benchmark::State& state, const Job& job) {
  Workspace work;
  if (!work.ok()) {
    state.SkipWithError("no workspace");
    return;
  }
  std::vector<double> ours[3], test[3];
  for (auto _ : state) {
    double mine[3], theirs[3];
    // In turn, so that both see the same load.
    if (!SpawnChild(job, "korval:sim", mine) || !SpawnChild(job, "test", theirs)) {
      state.SkipWithError("a child's scan failed");
      return;
    }
    for (int i = 0; i < 3; ++i) {
      ours[i].push_back(mine[i]);
      test[i].push_back(theirs[i]);
    }
  }
  const char* names[3] = {"open_ms", "first_row_ms", "page_ms"};
  for (int i = 0; i < 3; ++i) {
    state.counters[names[i]] = Median(ours[i]);
    state.counters[std::string("test_") + names[i]] = Median(test[i]);
  }
  auto ratio = [&](int i) { return Median(ours[i]) > 0 ? Median(test[i]) / Median(ours[i]) : 0; };
  state.counters["ratio"] = ratio(1);
  state.counters["open_ratio"] = ratio(0);
  state.counters["page_ratio"] = ratio(2);
}

void RegisterAll() {
  for (const Job& job : kJobs) {
    if (korval::bench::QuickRun() && job.millimetres > 10) continue;
    benchmark::RegisterBenchmark((std::string("SaneFirstRow/") + job.name).c_str(),
                                 [&job](benchmark::State& state) { FirstRow(state, job); })
        ->Iterations(korval::bench::QuickRun() ? 1 : 30)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) {
    for (const Job& job : kJobs) {
      if (job.name == std::string(argv[2])) return RunChild(job, argv[3]);
    }
    return 2;
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
