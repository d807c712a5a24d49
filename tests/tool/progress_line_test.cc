// SPDX-License-Identifier: MIT
// The progress bar's line in each state of a scan: while scanning, while
// only delivery goes on, and at the end.
#include "tools/korval/progress_display.h"

#include <gtest/gtest.h>

namespace korval::tool {
namespace {

struct LineCase {
  const char* name;
  ProgressSnapshot snapshot;
  const char* line;
};

ProgressSnapshot Snapshot(std::uint32_t scanned, std::uint32_t delivered, std::uint32_t scan_page,
                          std::uint32_t scan_lines, bool finished) {
  ProgressSnapshot s;
  s.pages_total = 6;
  s.pages_scanned = scanned;
  s.pages_delivered = delivered;
  s.scan_page = scan_page;
  s.scan_lines = scan_lines;
  s.lines_per_page = 100;
  s.scanning_finished = finished;
  s.megabytes_per_second = 12.5;
  return s;
}

TEST(ProgressLineTest, ShowsScanningDeliveryAndTheEndApart) {
  const LineCase cases[] = {
      {"half of page 3 scanned, 1 delivered", Snapshot(2, 1, 3, 50, false),
       "[#####=======..................] scanning page 3/6 line 50/100, delivered 1, 12.5 MB/s"},
      {"only delivery goes on", Snapshot(6, 4, 6, 100, true),
       "[####################==========] scanned 6/6 (12.5 MB/s), delivering page 5/6"},
      {"all delivered", Snapshot(6, 6, 6, 100, true),
       "[##############################] scanned 6/6 (12.5 MB/s), delivered 6"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(ProgressLine(c.snapshot), c.line) << c.name;
  }
}

}  // namespace
}  // namespace korval::tool
