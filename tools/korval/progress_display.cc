// SPDX-License-Identifier: MIT
#include "tools/korval/progress_display.h"

#include <unistd.h>

#include <algorithm>

namespace korval::tool {

ProgressDisplay::ProgressDisplay(std::FILE* out, bool quiet)
    : out_(out), quiet_(quiet), terminal_(isatty(fileno(out)) != 0) {}

void ProgressDisplay::ClearBar() {
  if (bar_shown_) {
    std::fputs("\r\033[K", out_);
    bar_shown_ = false;
  }
}

void ProgressDisplay::Log(const std::string& line) {
  if (quiet_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  ClearBar();
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void ProgressDisplay::Update(const ProgressSnapshot& s) {
  if (quiet_ || !terminal_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  constexpr int kWidth = 30;
  double total_lines = static_cast<double>(s.pages_total) * s.lines_per_page;
  double done_lines = static_cast<double>(s.scan_page > 0 ? s.scan_page - 1 : 0) * s.lines_per_page + s.scan_lines;
  double fraction = total_lines > 0 ? std::min(1.0, done_lines / total_lines) : 0.0;
  int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(out_, "\r\033[K[%s] scanning page %u/%u  line %u/%u  delivered %u  %.1f MB/s", bar.c_str(),
               s.scan_page, s.pages_total, s.scan_lines, s.lines_per_page, s.pages_delivered,
               s.megabytes_per_second);
  std::fflush(out_);
  bar_shown_ = true;
}

void ProgressDisplay::Finish() {
  std::lock_guard<std::mutex> hold(mutex_);
  ClearBar();
  std::fflush(out_);
}

}  // namespace korval::tool
