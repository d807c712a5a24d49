// SPDX-License-Identifier: MIT
// Page counters and progress and line information.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <functional>
#include <string>

#include "imagedb/image_db_testing.h"

namespace korval::testing {
namespace {

// Runs one counter operation at a time on a new database and compares the three page counters it
// leaves, once with the database open and once after a cancel. The line tests then store a
// processed and a transferred pair, read both back through one progress call, and check which
// resets and refusals touch which pair. Unlike the page counters, the pairs can't be changed or
// read while a cancel is in force.
struct PageCase {
  const char* name;
  IDB_PAGE_INFO before;
  std::function<void(ImageDB&)> step;
  IDB_PAGE_INFO after;
};

class PageInfoTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageInfoTest, StepSetsTheCounters) {
  const PageCase& c = GetParam();
  for (bool blocked : {false, true}) {
    // A new database for both passes keeps the cancel and the counters of one from reaching the
    // other.
    auto db = NewImageDB();
    // The counters work while the database is blocked.
    if (blocked) db->SetCancelFlag();
    db->SetPageInfo(c.before);
    c.step(*db);
    // No case expects -9, so a read that wrote nothing would fail the comparison.
    IDB_PAGE_INFO got{-9, -9, -9};
    db->GetPageInfo(&got);
    EXPECT_EQ(got.TotalPage, c.after.TotalPage) << (blocked ? "blocked" : "open");
    EXPECT_EQ(got.XferPage, c.after.XferPage) << (blocked ? "blocked" : "open");
    EXPECT_EQ(got.ScanPage, c.after.ScanPage) << (blocked ? "blocked" : "open");
  }
}

// A reset leaves the middle counter at 1, not 0. Forcing the end copies the total into the other
// two after raising a total of 0 to 1: {0, 7, 2} gives {1, 1, 1} and {5, 1, 9} gives {5, 5, 5}.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageInfoTest,
    ::testing::Values(
        PageCase{"SetKeepsNegatives", {-3, -2, -1}, [](ImageDB&) {}, {-3, -2, -1}},
        PageCase{"Reset", {4, 3, 2}, [](ImageDB& db) { db.ResetPageInfo(); }, {0, 1, 0}},
        PageCase{"SetTotal", {4, 3, 2}, [](ImageDB& db) { db.SetTotalPage(9); }, {9, 3, 2}},
        PageCase{"ForceEndFromZero", {0, 7, 2}, [](ImageDB& db) { db.ForceEndPage(); }, {1, 1, 1}},
        PageCase{"ForceEndFromFive", {5, 1, 9}, [](ImageDB& db) { db.ForceEndPage(); }, {5, 5, 5}},
        PageCase{"NullGetIsIgnored", {1, 2, 3}, [](ImageDB& db) { db.GetPageInfo(nullptr); }, {1, 2, 3}},
        PageCase{"CloseAllResets", {4, 3, 2}, [](ImageDB& db) { db.CloseAllXferImageData(); }, {0, 1, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LineInfoTest, ProgressGivesTheProcessedPairReversed) {
  auto db = NewImageDB();
  // Four different numbers in the two pairs make a swapped field or pair show up.
  ASSERT_EQ(db->SetProcessedLineInfo(PROCESS_LINE_INFO{10, 20}), 0u);
  ASSERT_EQ(db->SetXferLineInfo(PROCESS_LINE_INFO{3, 4}), 0u);
  PROGRESS_INFO progress{};
  ASSERT_EQ(db->GetProgressInfo(&progress), 0u);
  EXPECT_EQ(progress.ProcessedValue2, 20u);
  EXPECT_EQ(progress.ProcessedValue1, 10u);
  EXPECT_EQ(progress.XferValue1, 3u);
  EXPECT_EQ(progress.XferValue2, 4u);

  ASSERT_EQ(db->ResetXferLineInfo(), 0u);
  // Starts at 9 so that the zeros below must have been written by the call.
  PROCESS_LINE_INFO xfer{9, 9};
  ASSERT_EQ(db->GetXferLineInfo(&xfer), 0u);
  EXPECT_EQ(xfer.Value1, 0u);
  EXPECT_EQ(xfer.Value2, 0u);
  ASSERT_EQ(db->GetProgressInfo(&progress), 0u);
  EXPECT_EQ(progress.ProcessedValue1, 10u);

  ASSERT_EQ(db->ResetProcessedLineInfo(), 0u);
  ASSERT_EQ(db->GetProgressInfo(&progress), 0u);
  EXPECT_EQ(progress.ProcessedValue1, 0u);
  EXPECT_EQ(progress.ProcessedValue2, 0u);
}

TEST(LineInfoTest, BlockedOperationsKeepThePairs) {
  auto db = NewImageDB();
  ASSERT_EQ(db->SetProcessedLineInfo(PROCESS_LINE_INFO{1, 2}), 0u);
  ASSERT_EQ(db->SetXferLineInfo(PROCESS_LINE_INFO{3, 4}), 0u);
  db->SetCancelFlag();
  // The refused 5 and 6 must not replace 1 and 2, which is checked once the cancel is lifted.
  EXPECT_EQ(db->SetProcessedLineInfo(PROCESS_LINE_INFO{5, 6}), IDB_ERR_BLOCKED);
  EXPECT_EQ(db->ResetXferLineInfo(), IDB_ERR_BLOCKED);
  PROGRESS_INFO progress{};
  EXPECT_EQ(db->GetProgressInfo(&progress), IDB_ERR_BLOCKED);
  db->ResetCancelFlag();
  ASSERT_EQ(db->GetProgressInfo(&progress), 0u);
  EXPECT_EQ(progress.ProcessedValue1, 1u);
  EXPECT_EQ(progress.XferValue2, 4u);
  // Initialize keeps them too.
  ASSERT_EQ(db->Initialize(), 0u);
  ASSERT_EQ(db->GetProgressInfo(&progress), 0u);
  EXPECT_EQ(progress.ProcessedValue2, 2u);
  EXPECT_EQ(progress.XferValue1, 3u);
}

}  // namespace
}  // namespace korval::testing
