// SPDX-License-Identifier: MIT
#include "sim/fault_schedule.h"

#include <gtest/gtest.h>

namespace korval::sim {
namespace {

struct WrittenFault {
  const char* text;
  FaultKind kind;
  std::uint32_t page;
  std::uint32_t after_lines;
  std::uint32_t busy_ms;
};

TEST(FaultScheduleTest, ParsesEveryKindAndRoundTrips) {
  const WrittenFault cases[] = {
      {"jam@3", FaultKind::kJam, 3, 0, 0},
      {"double-feed@1", FaultKind::kDoubleFeed, 1, 0, 0},
      {"cover-open@2:500", FaultKind::kCoverOpen, 2, 500, 0},
      {"device-gone@4:1", FaultKind::kDeviceGone, 4, 1, 0},
      {"cancel@1:10", FaultKind::kCancelPressed, 1, 10, 0},
      {"busy:5s", FaultKind::kBusy, 0, 0, 5000},
      {"busy:1500ms", FaultKind::kBusy, 0, 0, 1500},
      {"busy:2m", FaultKind::kBusy, 0, 0, 120000},
      {"busy:7", FaultKind::kBusy, 0, 0, 7000},
      // Up to a day, in whichever unit says it.
      {"busy:3h", FaultKind::kBusy, 0, 0, 3 * 3600000u},
      {"busy:24h", FaultKind::kBusy, 0, 0, 86400000u},
      {"busy:1d", FaultKind::kBusy, 0, 0, 86400000u},
      {"busy:1440m", FaultKind::kBusy, 0, 0, 86400000u},
  };
  for (const WrittenFault& c : cases) {
    SCOPED_TRACE(c.text);
    Fault fault;
    std::string error;
    ASSERT_TRUE(ParseFault(c.text, &fault, &error)) << error;
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.page, c.page);
    EXPECT_EQ(fault.after_lines, c.after_lines);
    EXPECT_EQ(fault.busy_ms, c.busy_ms);
    Fault again;
    ASSERT_TRUE(ParseFault(FaultText(fault), &again, &error)) << FaultText(fault);
    EXPECT_EQ(FaultText(again), FaultText(fault));
  }
}

TEST(FaultScheduleTest, RefusesMalformedFaultsWithTheRightMessage) {
  const struct {
    const char* text;
    const char* message_part;
  } cases[] = {
      {"", "unknown fault"},
      {"smoke@1", "unknown fault \"smoke\""},
      {"jam", "jam@3"},
      {"jam@", "jam@3"},
      {"jam@0", "jam@3"},
      {"jam@-1", "jam@3"},
      {"jam@+2", "jam@3"},
      {"jam@2:", "jam@3"},
      {"jam@2:x", "jam@3"},
      {"jam@99999999999", "jam@3"},
      {"jam:3", "jam@3"},
      {"busy", "busy:5s"},
      {"busy@2", "busy:5s"},
      {"busy:0s", "busy:5s"},
      {"busy:5x", "busy:5s"},
      {"busy:2000m", "at most a day"},
      {"busy:25h", "at most a day"},
      {"busy:2d", "at most a day"},
      {"busy:86400001ms", "at most a day"},
      {"busy:s", "busy:5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Fault fault;
    std::string error;
    EXPECT_FALSE(ParseFault(c.text, &fault, &error));
    EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
  }
}

Fault PageFault(FaultKind kind, std::uint32_t page, std::uint32_t after_lines) {
  Fault fault;
  fault.kind = kind;
  fault.page = page;
  fault.after_lines = after_lines;
  return fault;
}

TEST(FaultScheduleTest, AFaultFiresOnceWhereItIsScheduled) {
  FaultSchedule schedule;
  std::string error;
  ASSERT_TRUE(schedule.Add(PageFault(FaultKind::kJam, 2, 0), &error));
  ASSERT_TRUE(schedule.Add(PageFault(FaultKind::kCoverOpen, 3, 100), &error));
  ASSERT_TRUE(schedule.Add(PageFault(FaultKind::kDeviceGone, 4, 5000), &error));  // past the page's end
  EXPECT_EQ(schedule.LastPage(), 4u);

  // Page 1 has none; page 2's fires before its first line, once.
  EXPECT_FALSE(schedule.Take(1, 0, 1000));
  EXPECT_FALSE(schedule.Take(1, 1000, 1000));
  auto jam = schedule.Take(2, 0, 1000);
  ASSERT_TRUE(jam);
  EXPECT_EQ(jam->kind, FaultKind::kJam);
  EXPECT_FALSE(schedule.Take(2, 0, 1000));

  // Page 3's fires at the end of the batch that reaches line 100.
  EXPECT_FALSE(schedule.Take(3, 0, 1000));
  EXPECT_FALSE(schedule.Take(3, 64, 1000));
  auto cover = schedule.Take(3, 128, 1000);
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->kind, FaultKind::kCoverOpen);
  EXPECT_FALSE(schedule.Take(3, 192, 1000));

  // Page 4's lies past the last line, so it fires after the last line.
  EXPECT_FALSE(schedule.Take(4, 999, 1000));
  EXPECT_TRUE(schedule.Take(4, 1000, 1000));
}

TEST(FaultScheduleTest, OnePageFaultAPageAndBusyIsNoPageFault) {
  FaultSchedule schedule;
  std::string error;
  ASSERT_TRUE(schedule.Add(PageFault(FaultKind::kJam, 2, 0), &error));
  EXPECT_FALSE(schedule.Add(PageFault(FaultKind::kDoubleFeed, 2, 40), &error));
  EXPECT_NE(error.find("page 2 already has a fault (jam@2)"), std::string::npos) << error;

  Fault busy;
  ASSERT_TRUE(ParseFault("busy:3s", &busy, &error));
  ASSERT_TRUE(schedule.Add(busy, &error));
  ASSERT_TRUE(ParseFault("busy:1s", &busy, &error));
  ASSERT_TRUE(schedule.Add(busy, &error));
  EXPECT_FALSE(schedule.Take(0, 0, 10));  // busy faults are not page faults
}

}  // namespace
}  // namespace korval::sim
