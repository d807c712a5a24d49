// SPDX-License-Identifier: MIT
#include "tools/korval/progress_display.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korval::tool {

namespace {

bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

}  // namespace

std::string ProgressLine(const ProgressSnapshot& s) {
  constexpr std::size_t kWidth = 30;
  const double total = s.pages_total > 0 ? s.pages_total : 1;
  // The page being scanned counts by its lines written.
  double scanned = s.pages_scanned;
  if (!s.scanning_finished && s.lines_per_page > 0 && s.scan_page > s.pages_scanned) {
    scanned += static_cast<double>(s.scan_lines) / s.lines_per_page;
  }
  const auto cells = [&](double pages) {
    return static_cast<std::size_t>(std::min(1.0, pages / total) * kWidth);
  };
  const std::size_t delivered_cells = cells(s.pages_delivered);
  const std::size_t scanned_cells = std::max(delivered_cells, cells(scanned));
  std::string bar(delivered_cells, '#');
  bar.append(scanned_cells - delivered_cells, '=');
  bar.append(kWidth - scanned_cells, '.');
  char text[160];
  if (!s.scanning_finished) {
    std::snprintf(text, sizeof text, "[%s] scanning page %u/%u line %u/%u, delivered %u, %.1f MB/s", bar.c_str(),
                  s.scan_page, s.pages_total, s.scan_lines, s.lines_per_page, s.pages_delivered,
                  s.megabytes_per_second);
  } else if (s.pages_delivered < s.pages_scanned) {
    std::snprintf(text, sizeof text, "[%s] scanned %u/%u (%.1f MB/s), delivering page %u/%u", bar.c_str(),
                  s.pages_scanned, s.pages_total, s.megabytes_per_second, s.pages_delivered + 1, s.pages_total);
  } else {
    std::snprintf(text, sizeof text, "[%s] scanned %u/%u (%.1f MB/s), delivered %u", bar.c_str(), s.pages_scanned,
                  s.pages_total, s.megabytes_per_second, s.pages_delivered);
  }
  return text;
}

ProgressDisplay::ProgressDisplay(std::FILE* out, bool quiet)
    : out_(out), quiet_(quiet), terminal_(isatty(fileno(out)) != 0), dumb_(DumbTerminal()) {}

void ProgressDisplay::ClearBar() {
  if (!bar_shown_) return;
  if (dumb_) {
    std::fprintf(out_, "\r%s\r", std::string(bar_width_, ' ').c_str());
  } else {
    std::fputs("\r\033[K", out_);
  }
  bar_shown_ = false;
}

void ProgressDisplay::Log(const std::string& line) {
  if (quiet_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  ClearBar();
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void ProgressDisplay::Update(const ProgressSnapshot& snapshot) {
  if (quiet_ || !terminal_) return;
  std::lock_guard<std::mutex> hold(mutex_);
  const std::string line = ProgressLine(snapshot);
  ClearBar();
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  bar_width_ = line.size();
  bar_shown_ = true;
}

void ProgressDisplay::Finish() {
  std::lock_guard<std::mutex> hold(mutex_);
  ClearBar();
  std::fflush(out_);
}

}  // namespace korval::tool
