// SPDX-License-Identifier: MIT
// `korval scan`: a simulated scanner session end to end.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <korval/result_codes.h>

#include "sim/embedded_device.h"
#include "sim/session.h"
#include "sim/sim_device.h"
#include "util/temp_folder.h"
#include "util/wide_text.h"
#include "tools/korval/cancel_signal.h"
#include "tools/korval/command.h"
#include "tools/korval/earlier_scan.h"
#include "tools/korval/file_diagnosis.h"
#include "tools/korval/output_naming.h"
#include "tools/korval/progress_display.h"
#include "tools/korval/scan_exit.h"
#include "tools/korval/scan_options.h"
#include "tools/korval/scan_session.h"
#ifdef KORVAL_HAVE_SANE_SOURCE
#include "sane_source/loaded_sane_scanner.h"
#endif

namespace korval::tool {

namespace {


// The summary counts what was delivered: a scan that failed before its
// first page says 0 MB.
void PrintSummary(std::FILE* out, const SessionResult& result, const ScanOptions& options,
                  const DeviceSettings& device) {
  double megabytes = static_cast<double>(result.bytes_delivered) / 1e6;
  // The size delivered (a SANE device rounds the area its own way); the
  // size asked for when no page came.
  const bool delivered = result.delivered_width != 0;
  const std::string size = std::to_string(delivered ? result.delivered_width : device.width_pixels) + "x" +
                           std::to_string(delivered ? result.delivered_height : device.height_lines) + " pixels" +
                           (result.delivered_sizes_vary ? " (page 1; later pages differ)" : "");
  std::fprintf(out, "%s: %u of %u pages scanned, %u delivered; %s, %s, %u dpi, orientation %u\n",
              device.product.empty() ? "scanner" : device.product.c_str(), result.pages_scanned, options.pages,
              result.pages_delivered, size.c_str(), ModeName(options.mode), options.dpi, options.orientation);
  std::fprintf(out, "%.1f MB in %.2f s (%.1f MB/s)\n", megabytes, result.seconds,
               result.seconds > 0 ? megabytes / result.seconds : 0.0);
  for (const std::string& path : result.outputs) {
    std::fprintf(out, "  %s\n", path == kStandardOutput ? "(standard output)" : path.c_str());
  }
}

// Prints why the scan stopped early, if it did, and returns the exit status.
int ReportOutcome(const SessionResult& result, const ScanOptions& options) {
  if (result.fault) {
    // The device's own condition, in words, with what was kept.
    std::fprintf(stderr, "korval scan: %s; %u page(s) delivered\n", sim::FaultWords(*result.fault),
                 result.pages_delivered);
    return ExitStatusOf(*result.fault);
  }
  if (result.cancelled) {
    std::fprintf(stderr, "korval scan: cancelled; %u page(s) delivered, unfinished files removed\n",
                 result.pages_delivered);
    return kExitCancelled;
  }
  // What the tool found out in words first, then the library's stored code.
  if (!result.tool_error.empty()) {
    std::fprintf(stderr, "korval scan: %s\n", result.tool_error.c_str());
  } else if (result.error != 0 && options.storage == sim::Storage::kSegments) {
    // Segment files are the library's own; it left the system's cause of
    // a failure in errno, which the scanning thread kept.
    std::string folder = util::TemporaryFolder();
    std::fprintf(stderr, "korval scan: segment files go to %s: %s\n", folder.c_str(),
                 DiagnoseWriteFailure(folder + "/segment", result.scan_file_error).c_str());
  }
  if (result.error != 0) {
    std::fprintf(stderr, "korval scan: the library stored %s\n", DescribeResult(result.error).c_str());
  }
  if (!result.source_failure.empty()) std::fprintf(stderr, "korval scan: %s\n", result.source_failure.c_str());
  if (result.error != 0 || !result.tool_error.empty() || !result.source_failure.empty()) return kExitFailure;
  return 0;
}

// With a SANE device, what the command line leaves of the area is the
// source's whole area from the corner given, as SANE front ends default.
void TakeDeviceArea(const sim::DeviceInfo& info, ScanOptions* options) {
  const sim::SourceCaps* caps = info.Find(options->source);
  if (caps == nullptr || options->size_given) return;
  if (!options->width_given) options->width_mm = std::max(0.0, caps->width_mm - options->left_mm);
  if (!options->height_given) options->height_mm = std::max(0.0, caps->height_mm - options->top_mm);
}

// The sources of the device a scan would use (the --device file given
// before --help, or the example), for --help.
void PrintSources(const std::string& named) {
  sim::EmbeddedDevice embedded;
  sim::Session scanner;
  std::string device_file, error;
  if (!sim::FindDeviceFile(named, &embedded, &device_file, &error) || !scanner.Open(device_file, &error)) {
    std::printf("\n(the device's sources cannot be listed: %s)\n", error.c_str());
    return;
  }
  const std::string product = scanner.device().product.empty() ? device_file : scanner.device().product;
  std::printf("\nSources of %s (--source):\n", product.c_str());
  for (const sim::SourceCaps& caps : scanner.device().sources) std::printf("  %s\n", sim::DescribeSource(caps).c_str());
}

}  // namespace

int RunScan(int argc, char** argv) {
  ScanOptions options;
  std::string error;
  const ParseOutcome outcome = ParseScanOptions(argc, argv, &options, &error);
  int status = AnswerParse(outcome, ScanUsage(), error);
  if (outcome == ParseOutcome::kHelp) PrintSources(options.device);
  if (status >= 0) return status;
  // From here on a signal cancels instead of ending the process, so every
  // temporary file and folder is removed on the way out.
  CancelSignal cancel;
  // Paths reach the library as wide names: bytes that are no UTF-8 would
  // name another file, so they are refused here.
  const char* tmp = std::getenv("TMPDIR");
  for (const auto& [what, path] : {std::pair<const char*, std::string>{"--out", options.out_dir},
                                   {"-o", options.output_file},
                                   {"--batch", options.batch_pattern},
                                   {"--device", options.device},
                                   {"TMPDIR", tmp != nullptr ? tmp : ""}}) {
    if (!util::IsUtf8(path)) {
      std::fprintf(stderr, "korval scan: %s is not valid UTF-8: %s\n", what, util::Printable(path).c_str());
      return kExitFailure;
    }
  }
  // The device specification: the user's file, or the example built in;
  // or a SANE device that describes itself.
  sim::EmbeddedDevice embedded;
  std::string device_file;
  if (options.sane_device.empty() && !sim::FindDeviceFile(options.device, &embedded, &device_file, &error)) {
    std::fprintf(stderr, "korval scan: %s\n", error.c_str());
    return kExitFailure;
  }
#ifdef KORVAL_HAVE_SANE_SOURCE
  sane_source::LoadedSaneScanner sane;  // outlives the session
#endif
  sim::PageSource* source = nullptr;
  sim::Session scanner;
  DeviceSettings device;
  bool opened = false;
  if (options.sane_device.empty()) {
    opened = scanner.Open(device_file, &error);
  } else {
#ifdef KORVAL_HAVE_SANE_SOURCE
    opened = sane.Open(options.sane_device, options.sane_options, &error) &&
             scanner.OpenDescribed(sane.offer().info, &error);
    source = sane.source();
    if (opened) TakeDeviceArea(sane.offer().info, &options);
#else
    error = "this korval is built without SANE (libsane-dev)";
#endif
  }
  if (!opened || !scanner.Configure(options, &device, &error)) {
    std::fprintf(stderr, "korval scan: %s\n", error.c_str());
    return kExitFailure;
  }
  scanner.SetPacing(options.pacing);
  scanner.conditions().LoadFeeder(options.feeder_sheets);
  for (const sim::Fault& fault : options.faults) scanner.conditions().AddFault(fault, &error);
  // Image data is no text for a terminal.
  const bool to_stdout = ToStandardOutput(options);
  if (to_stdout && isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "korval scan: -o - writes the page to standard output, which is a terminal here; "
                         "redirect it to a file or a pipe\n");
    return kExitFailure;
  }
  // Made once the device is known to be good, so a refusal leaves nothing;
  // checked before the first page, so an unwritable folder costs no scan.
  const bool page_folder = options.output_file.empty() && options.batch_pattern.empty();
  const std::vector<std::string> earlier = page_folder ? ScanFilesIn(options.out_dir) : std::vector<std::string>();
  if (!to_stdout) {
    const std::string folder = OutputFolder(options);
    std::string folder_error = MakeFolder(folder);
    if (folder_error.empty()) folder_error = CheckFolderWritable(folder);
    if (!folder_error.empty()) {
      std::fprintf(stderr, "korval scan: %s\n", folder_error.c_str());
      return kExitFailure;
    }
  }

  ProgressDisplay progress(stderr, options.quiet);
  progress.Log("device: " + (device.product.empty() ? std::string("(no product name)") : device.product) + ", " +
               std::to_string(device.width_pixels) + "x" + std::to_string(device.height_lines) + " pixels per page");
  if (cancel.Wait(0)) {
    std::fprintf(stderr, "korval scan: cancelled before scanning\n");
    return kExitCancelled;
  }
  ScanSession session(options, device, &scanner, &progress, source);
  SessionResult result = session.Run(&cancel);
  // Why the scan stopped first, then what it delivered; the note on an
  // earlier scan's files is left out under --quiet.
  const int exit_status = ReportOutcome(result, options);
  std::fflush(stderr);
  PrintSummary(to_stdout ? stderr : stdout, result, options, device);
  const std::string note = page_folder ? EarlierScanNote(options.out_dir, earlier, result.outputs) : std::string();
  if (!note.empty() && !options.quiet) {
    std::fflush(stdout);
    std::fprintf(stderr, "korval scan: %s\n", note.c_str());
  }
  return exit_status;
}

}  // namespace korval::tool
