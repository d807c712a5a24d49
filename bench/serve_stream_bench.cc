// SPDX-License-Identifier: MIT
// A page delivered by `korval serve` against `korval scan` of the same page:
// an A4 colour page at 150 and 300 dpi, started by POST /eSCL/ScanJobs and
// read whole from NextDocument (PNG, JPEG or TIFF, streamed while it is
// scanned), against one `korval scan --pages 1 --transfer memory` run of the
// same settings (process start and device set-up included, as a user runs
// it). Counters: x_korval_scan (server time / korval scan time) and
// first_byte_ms (from the POST to the first byte of the page). ServeClients:
// four clients scanning A4 colour pages at 300 dpi at the same time, in
// pages per second.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "escl_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// KORVAL_BENCH_QUICK set: one page per client, a check that it runs.
const bool kQuick = std::getenv("KORVAL_BENCH_QUICK") != nullptr;

// An A4 page in 1/300 inch, as large as the platen's 297 mm allow; korval
// scan is given the same size in millimetres.
constexpr int kWidthUnits = 2480;
constexpr int kHeightUnits = 3507;

// `korval serve` on a free loopback port for the whole run.
korval::bench::ServerProcess& Server() {
  static korval::bench::ServerProcess server(KORVAL_TOOL, {});
  return server;
}

std::string Settings(int dpi, const char* format) {
  return std::string(
             "<scan:ScanSettings xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\" "
                     "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\"><pwg:ScanRegions><pwg:ScanRegion>"
                     "<pwg:Width>" + std::to_string(kWidthUnits) + "</pwg:Width><pwg:Height>" + std::to_string(kHeightUnits) +
                     "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>"
                     "<scan:ColorMode>RGB24</scan:ColorMode><scan:DocumentFormatExt>") +
         format + "</scan:DocumentFormatExt><scan:XResolution>" + std::to_string(dpi) +
         "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) + "</scan:YResolution></scan:ScanSettings>";
}

// POST the job and read its page: seconds to the first byte of the page.
// `*busy` (when given) is set when the scanner was busy with another job.
bool ServePage(int port, int dpi, const char* format, double* first_byte_seconds, bool* busy = nullptr) {
  const std::string body = Settings(dpi, format);
  korval::bench::Answer created;
  std::string job;
  auto start = Clock::now();
  if (!korval::bench::PostJob(port, body, &created, &job)) return false;
  if (busy != nullptr) *busy = korval::bench::StatusIs(created, "503");
  if (job.empty()) return false;
  korval::bench::Answer page;
  if (!korval::bench::NextDocument(port, job, &page) || !korval::bench::StatusIs(page, "200")) return false;
  *first_byte_seconds = std::chrono::duration<double>(page.first_byte - start).count();
  return true;
}

// A private folder for korval scan's pages, removed with what is in it
// when the program ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    char folder[] = "/tmp/korval-serve-bench-XXXXXX";
    if (mkdtemp(folder) != nullptr) path_ = folder;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool KorvalScan(int dpi) {
  static const ScratchFolder folder;
  const std::string& out = folder.path();
  if (out.empty()) return false;
  std::string dpi_text = std::to_string(dpi);
  char size[64];
  std::snprintf(size, sizeof size, "%.6fx%.6f", kWidthUnits / 300.0 * 25.4, kHeightUnits / 300.0 * 25.4);
  const char* argv[] = {KORVAL_TOOL, "scan", "--pages", "1", "--dpi", dpi_text.c_str(), "--size", size,
                        "--transfer", "memory", "--quiet", "--out", out.c_str(), nullptr};
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  bool ok = posix_spawn(&pid, KORVAL_TOOL, &actions, nullptr, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return ok && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ServePage(benchmark::State& state, const char* format) {
  const int dpi = static_cast<int>(state.range(0));
  const int port = Server().port();
  if (port == 0) {
    state.SkipWithError("korval serve did not start");
    return;
  }
  double first_byte = 0.0;
  auto start = Clock::now();
  for (auto _ : state) {
    double seconds = 0.0;
    if (!ServePage(port, dpi, format, &seconds)) {
      state.SkipWithError("the page was not delivered");
      return;
    }
    first_byte += seconds;
  }
  double served = std::chrono::duration<double>(Clock::now() - start).count();
  auto scan_start = Clock::now();
  for (std::int64_t i = 0; i < state.iterations(); ++i) {
    if (!KorvalScan(dpi)) {
      state.SkipWithError("korval scan failed");
      return;
    }
  }
  double scanned = std::chrono::duration<double>(Clock::now() - scan_start).count();
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["x_korval_scan"] = scanned > 0 ? served / scanned : 0;
  state.counters["first_byte_ms"] = 1000.0 * first_byte / iterations;
}

// `clients` threads, each scanning pages one after another, trying again
// after a short pause while the scanner is busy with another client's job
// (one job at a time), until they have `pages` between them. Counter
// pages_per_s: pages delivered per second of wall time.
void BM_ServeClients(benchmark::State& state, const char* format) {
  const int clients = static_cast<int>(state.range(0));
  const int pages = kQuick ? clients : 8 * clients;
  const int port = Server().port();
  if (port == 0) {
    state.SkipWithError("korval serve did not start");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    std::atomic<int> left{pages};
    std::atomic<bool> failed{false};
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        while (!failed.load() && left.fetch_sub(1) > 0) {
          for (;;) {
            double first_byte = 0;
            bool busy = false;
            if (ServePage(port, 300, format, &first_byte, &busy)) break;
            if (!busy) {
              failed.store(true);
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    if (failed.load()) {
      state.SkipWithError("a page was not delivered");
      return;
    }
  }
  state.counters["pages_per_s"] = seconds > 0 ? pages * static_cast<double>(state.iterations()) / seconds : 0;
}

// Whole processes and pages: a few iterations are enough, wall time counts.
BENCHMARK_CAPTURE(BM_ServePage, png, "image/png")->Arg(150)->Arg(300)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ServePage, jpeg, "image/jpeg")->Arg(150)->Arg(300)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ServePage, tiff, "image/tiff")->Arg(150)->Arg(300)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ServeClients, png, "image/png")->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ServeClients, jpeg, "image/jpeg")->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
