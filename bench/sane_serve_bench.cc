// SPDX-License-Identifier: MIT
// A page of a real SANE device shared by `korval serve --sane-device`
// against `scanimage -d test:0` reading the same device directly: SANE's
// test backend (its colour pattern, a colour page of 200 x 200 mm at 150
// and 300 dpi) in a private SANE configuration. The server's page is
// fetched as TIFF, scanimage writes TIFF, so both encode the same rows.
// Counter: x_scanimage (server time / scanimage time, process start and
// device set-up of scanimage included, as a user runs it).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "escl_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSideUnits = 2362;  // 200 mm in 1/300 inch
constexpr const char* kPattern = "test-picture=Color pattern";

// A private SANE configuration naming only the test backend, for the whole
// run (the server and scanimage inherit it).
const std::string& SaneConfig() {
  static const std::string folder = [] {
    char name[] = "/tmp/korval-sane-bench-XXXXXX";
    std::string path = mkdtemp(name) != nullptr ? name : "/tmp";
    std::ofstream(path + "/dll.conf") << "test\n";
    setenv("SANE_CONFIG_DIR", path.c_str(), 1);
    return path;
  }();
  return folder;
}

korval::bench::ServerProcess& Server() {
  SaneConfig();
  static korval::bench::ServerProcess server(KORVAL_TOOL, {"--sane-device", "test:0", "--sane-options", kPattern});
  return server;
}

std::string Settings(int dpi) {
  const std::string side = std::to_string(kSideUnits);
  return "<scan:ScanSettings xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\" "
         "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\"><pwg:ScanRegions><pwg:ScanRegion>"
         "<pwg:Width>" + side + "</pwg:Width><pwg:Height>" + side + "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>"
         "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>"
         "<scan:DocumentFormatExt>image/tiff</scan:DocumentFormatExt><scan:XResolution>" + std::to_string(dpi) +
         "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) + "</scan:YResolution></scan:ScanSettings>";
}

bool ScanimageOnce(int dpi) {
  SaneConfig();
  std::string dpi_text = std::to_string(dpi);
  const char* argv[] = {KORVAL_SCANIMAGE, "-d", "test:0", "--test-picture", "Color pattern", "--mode", "Color",
                        "--resolution", dpi_text.c_str(), "-x", "200", "-y", "200", "--format=tiff", nullptr};
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  bool ok = posix_spawn(&pid, KORVAL_SCANIMAGE, &actions, nullptr, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok && korval::bench::WaitBounded(pid, 15);
}

// One scanimage run of the page; a run that hangs at its exit (SANE's test
// backend does that now and then) is stopped after 15 s and tried again.
bool ScanimageDirect(int dpi) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (ScanimageOnce(dpi)) return true;
  }
  return false;
}

void BM_SharedSanePage(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const int port = Server().port();
  if (port == 0) {
    state.SkipWithError("korval serve --sane-device test:0 did not start");
    return;
  }
  const std::string settings = Settings(dpi);
  auto start = Clock::now();
  for (auto _ : state) {
    if (!korval::bench::FetchPage(port, settings)) {
      state.SkipWithError("the page was not delivered");
      return;
    }
  }
  double served = std::chrono::duration<double>(Clock::now() - start).count();
  auto direct_start = Clock::now();
  for (std::int64_t i = 0; i < state.iterations(); ++i) {
    if (!ScanimageDirect(dpi)) {
      state.SkipWithError("scanimage -d test:0 failed");
      return;
    }
  }
  double direct = std::chrono::duration<double>(Clock::now() - direct_start).count();
  state.counters["x_scanimage"] = direct > 0 ? served / direct : 0;
  state.counters["ratio"] = served > 0 ? direct / served : 0;  // scanimage direct is the baseline
}

// Whole pages: a few iterations are enough, wall time counts.
BENCHMARK(BM_SharedSanePage)->Arg(150)->Arg(300)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
