// SPDX-License-Identifier: MIT
// A page through sane-airscan and `korval serve` against the same page
// through the SANE backend, and what the client's share of it is: an A4
// colour page at 300 dpi, written by scanimage as PNM in all three runs.
//  - direct:    scanimage -d korval:sim (the backend in scanimage's process);
//  - airscan:   scanimage -d airscan:e0:... (eSCL) or airscan:w1:... (WSD)
//               against one `korval serve` on loopback, which sane-airscan
//               asks for PNG;
//  - server:    the same page fetched from the server as PNG by a bare
//               eSCL client (POST ScanJobs, GET NextDocument), the server's
//               share of the airscan run.
// Counters: ratio (direct time / airscan time, 1: as fast), x_backend
// (airscan / direct), server_s (the server's share a page) and client_s
// (airscan's time less the server's: sane-airscan's own work, its PNG
// decoding first of all).
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "escl_client.h"
#include "sane_workspace.h"

namespace {

using Clock = std::chrono::steady_clock;

using korval::bench::Quote;

// Our backend and sane-airscan, the server listed by address with
// discovery off.
korval::bench::SaneWorkspace::Files AirscanFiles(int port) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  return {{"dll.conf", "korval\nairscan\n"},
          {"airscan.conf", "[options]\ndiscovery = disable\n\n[devices]\n\"KORVAL eSCL\" = " + base +
                               "/eSCL\n\"KORVAL WSD\" = " + base + "/wsd, WSD\n"}};
}

// The seconds of one bounded run of `command`; `*failed` when it fails.
double SecondsOf(const std::string& command, bool* failed) {
  const auto start = Clock::now();
  const int status = std::system(("timeout 30 sh -c " + Quote(command)).c_str());
  if (status != 0) *failed = true;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What sane-airscan asks for an A4 colour page at 300 dpi: the whole
// platen (it cuts the area itself) would be more; the A4 area is what the
// scanimage runs ask.
std::string A4PngSettings() {
  return "<scan:ScanSettings xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\" "
         "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\"><pwg:ScanRegions><pwg:ScanRegion>"
         "<pwg:Width>2480</pwg:Width><pwg:Height>3508</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>"
         "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>"
         "<scan:DocumentFormatExt>image/png</scan:DocumentFormatExt><scan:XResolution>300</scan:XResolution>"
         "<scan:YResolution>300</scan:YResolution></scan:ScanSettings>";
}

void BM_AirscanPage(benchmark::State& state, const std::string& device) {
  static korval::bench::ServerProcess server(KORVAL_TOOL, {"--quiet"});
  if (server.port() == 0) {
    state.SkipWithError("korval serve did not start");
    return;
  }
  korval::bench::SaneWorkspace work(AirscanFiles(server.port()));
  if (!work.ok()) {
    state.SkipWithError("no workspace");
    return;
  }
  const std::string scanimage = Quote(KORVAL_SCANIMAGE) +
                                " --format=pnm --mode Color --resolution 300 -l 0 -t 0 -x 210 -y 297 -o ";
  const std::string through_airscan =
      scanimage + Quote(work.folder() + "/airscan.pnm") + " -d " + Quote(device) + " 2>/dev/null";
  const std::string direct = scanimage + Quote(work.folder() + "/direct.pnm") + " -d korval:sim 2>/dev/null";
  const std::string settings = A4PngSettings();
  double airscan_seconds = 0, direct_seconds = 0, server_seconds = 0;
  bool failed = false;
  for (auto _ : state) {
    const double seconds = SecondsOf(through_airscan, &failed);
    airscan_seconds += seconds;
    state.SetIterationTime(seconds);
    direct_seconds += SecondsOf(direct, &failed);
    const auto start = Clock::now();
    if (!korval::bench::FetchPage(server.port(), settings)) failed = true;
    server_seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (failed) {
    state.SkipWithError("a scan failed (is sane-airscan installed?)");
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ratio"] = airscan_seconds > 0 ? direct_seconds / airscan_seconds : 0;
  state.counters["x_backend"] = direct_seconds > 0 ? airscan_seconds / direct_seconds : 0;
  state.counters["server_s"] = server_seconds / runs;
  state.counters["client_s"] = (airscan_seconds - server_seconds) / runs;
}

const int kRuns = std::getenv("KORVAL_BENCH_QUICK") != nullptr ? 1 : 5;
BENCHMARK_CAPTURE(BM_AirscanPage, escl, std::string("airscan:e0:KORVAL eSCL"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK_CAPTURE(BM_AirscanPage, wsd, std::string("airscan:w1:KORVAL WSD"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

}  // namespace
