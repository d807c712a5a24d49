// SPDX-License-Identifier: MIT
// Progress of a scan: a live bar on a terminal, plain log lines otherwise.
// Log and Update may be called from any thread.
#ifndef KORVAL_TOOLS_KORVAL_PROGRESS_DISPLAY_H_
#define KORVAL_TOOLS_KORVAL_PROGRESS_DISPLAY_H_

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace korval::tool {

struct ProgressSnapshot {
  std::uint32_t pages_total = 0;
  std::uint32_t pages_scanned = 0;  // complete pages queued
  std::uint32_t pages_delivered = 0;
  std::uint32_t scan_page = 0;   // page being scanned
  std::uint32_t scan_lines = 0;  // its lines written
  std::uint32_t lines_per_page = 0;
  bool scanning_finished = false;  // the scanning side has left
  double megabytes_per_second = 0.0;  // scan lines written per second of scanning
};

// The bar's line for `snapshot`: '#' for delivered pages, '=' for pages
// scanned and not yet delivered, '.' for the rest; while scanning the page
// and line being scanned and the scanning rate, afterwards the delivery
// that goes on (the rate of the scan that ended stays as it was).
std::string ProgressLine(const ProgressSnapshot& snapshot);

class ProgressDisplay {
 public:
  // `quiet` silences everything; otherwise a bar is drawn when `out` is a
  // terminal.
  ProgressDisplay(std::FILE* out, bool quiet);

  void Log(const std::string& line);
  void Update(const ProgressSnapshot& snapshot);
  // Clears the bar before the summary.
  void Finish();

 private:
  void ClearBar();

  std::FILE* out_;
  bool quiet_;
  bool terminal_;
  // TERM=dumb: no control sequences; the bar is overwritten with spaces.
  bool dumb_;
  std::size_t bar_width_ = 0;  // characters of the bar on screen
  bool bar_shown_ = false;
  std::mutex mutex_;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_PROGRESS_DISPLAY_H_
