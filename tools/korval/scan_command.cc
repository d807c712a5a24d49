// `korval scan`: a simulated scanner session end to end.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include <korval/result_codes.h>

#include "sim/embedded_device.h"
#include "sim/sim_device.h"
#include "tools/korval/cancel_signal.h"
#include "tools/korval/command.h"
#include "tools/korval/progress_display.h"
#include "tools/korval/scan_options.h"
#include "tools/korval/scan_session.h"

namespace korval::tool {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return false;
}

void PrintSummary(const SessionResult& result, const ScanOptions& options, const DeviceSettings& device) {
  double megabytes = static_cast<double>(result.bytes_scanned) / 1e6;
  std::printf("%s: %u of %u pages scanned, %u delivered; %ux%u pixels, %s, %u dpi, orientation %u\n",
              device.product.empty() ? "scanner" : device.product.c_str(), result.pages_scanned, options.pages,
              result.pages_delivered, device.width_pixels, device.height_lines, ModeName(options.mode), options.dpi,
              options.orientation);
  std::printf("%.1f MB in %.2f s (%.1f MB/s)\n", megabytes, result.seconds,
              result.seconds > 0 ? megabytes / result.seconds : 0.0);
  for (const std::string& path : result.outputs) std::printf("  %s\n", path.c_str());
}

}  // namespace

int RunScan(int argc, char** argv) {
  ScanOptions options;
  bool help = false;
  std::string error;
  if (!ParseScanOptions(argc, argv, &options, &help, &error)) {
    std::fprintf(stderr, "korval scan: %s\n\n%s", error.c_str(), ScanUsage());
    return kExitUsage;
  }
  if (help) {
    std::fputs(ScanUsage(), stdout);
    return 0;
  }
  if (!MakeFolder(options.out_dir)) {
    std::fprintf(stderr, "korval scan: cannot create the folder %s\n", options.out_dir.c_str());
    return kExitFailure;
  }

  // The device specification: the user's file, or the example built in.
  sim::EmbeddedDevice embedded;
  std::string device_file;
  if (options.device.empty()) {
    if (!embedded.Materialise(&device_file, &error)) {
      std::fprintf(stderr, "korval scan: %s\n", error.c_str());
      return kExitFailure;
    }
  } else {
    // The loader finds the file in the folder of the path it is given, so
    // that path must name the folder: make it absolute.
    char* resolved = realpath(options.device.c_str(), nullptr);
    if (resolved == nullptr) {
      std::fprintf(stderr, "korval scan: cannot open %s: %s\n", options.device.c_str(), std::strerror(errno));
      return kExitFailure;
    }
    device_file = resolved;
    std::free(resolved);
  }
  DeviceSettings device;
  if (!sim::PrepareDevice(options, device_file, &device, &error)) {
    std::fprintf(stderr, "korval scan: %s\n", error.c_str());
    return kExitFailure;
  }

  ProgressDisplay progress(stderr, options.quiet);
  progress.Log("device: " + (device.product.empty() ? std::string("(no product name)") : device.product) + ", " +
               std::to_string(device.width_pixels) + "x" + std::to_string(device.height_lines) + " pixels per page");
  CancelSignal cancel;
  ScanSession session(options, device, &progress);
  SessionResult result = session.Run(&cancel);
  PrintSummary(result, options, device);

  if (result.cancelled) {
    std::fprintf(stderr, "korval scan: cancelled; %u page(s) delivered, unfinished files removed\n",
                 result.pages_delivered);
    return kExitCancelled;
  }
  if (!result.tool_error.empty()) {
    std::fprintf(stderr, "korval scan: %s\n", result.tool_error.c_str());
    return kExitFailure;
  }
  if (result.error != 0) {
    std::fprintf(stderr, "korval scan: the library stored %s\n", DescribeResult(result.error).c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace korval::tool
