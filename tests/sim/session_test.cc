// SPDX-License-Identifier: MIT
// The scan session every front end runs on: pages handed out in order, a
// cancel at each stage of a job, the feeder running empty, the scanner held
// a bounded number of pages ahead of delivery, and the one teardown that
// leaves the library ready for the next scan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "buffers/case_name.h"
#include "sim/page_source.h"
#include "sim/session.h"
#include "sim/session_fixture.h"
#include "sim/test_page.h"

namespace korval::sim {
namespace {

// A feeder holding `sheets` sheets of the test page; it records what it was
// asked for and may fail a chosen page.
class CountedFeeder : public PageSource {
 public:
  // Pages are numbered from 1, so the default failing_page of 0 never matches a request and the
  // feeder fails nothing.
  explicit CountedFeeder(std::uint32_t sheets, std::uint32_t failing_page = 0)
      : sheets_(sheets), failing_page_(failing_page), test_page_(MakeTestPageSource()) {}

  bool BeginPage(const PageRequest& request, std::string* error) override {
    requests.push_back(request);
    // A duplex sheet is taken when its front begins, and its back comes from the same sheet. The
    // count goes up before the failure check, so a sheet whose page fails has still left the
    // stack.
    if (request.feeder && !request.back) ++taken_;
    // The text set here names the sheet, not the page, and must come back unchanged as the
    // session's stop message.
    if (request.page == failing_page_) {
      *error = "sheet " + std::to_string(request.sheet) + " cannot be read";
      return false;
    }
    return test_page_->BeginPage(request, error);
  }
  bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string* error) override {
    return test_page_->ReadLines(first, count, line_bytes, out, error);
  }
  void EndPage() override { test_page_->EndPage(); }
  // With two sheets this turns false once the second front has begun. In duplex that is during
  // page 3, so the back of a sheet already taken must not depend on this answer.
  bool FeederHasSheet() const override { return taken_ < sheets_; }

  std::vector<PageRequest> requests;  // read once the scanning thread is joined

 private:
  std::uint32_t sheets_;
  std::uint32_t failing_page_;
  std::uint32_t taken_ = 0;
  std::unique_ptr<PageSource> test_page_;
};

class SessionTest : public SharedSessionTest {
 protected:
  // The session outlives each test in the suite, so whatever job a test left behind is cleared
  // here before the next one calls Begin.
  void TearDown() override { session_->Reset(); }

  // Configure turns the settings into the device settings that Start needs, so it has to come
  // first. The source is passed as a bare pointer and stays owned by the test; with null, the
  // pages that arrive are the ones ReadWhole can render for itself.
  static void Begin(const ScanSettings& settings, std::uint32_t ahead = 0, PageSource* source = nullptr) {
    DeviceSettings page;
    std::string error;
    ASSERT_TRUE(session_->Configure(settings, &page, &error)) << error;
    ASSERT_TRUE(session_->Start(settings, page, ahead, source));
  }

  // Reads the current page to its end and checks it against the test page
  // of number `number`.
  static void ReadWhole(PageReader* reader, std::uint32_t number, bool back = false) {
    const XFER_IMAGE_PROPERTY& property = reader->property();
    // The expected page is rendered from the size the reader reports, so this check suits only
    // gray jobs whose source draws the test page. The number and the back flag are part of the
    // picture, so a page handed out of order or a swapped side fails the comparison.
    TestPage expected(property.Width, property.Height, ScanMode::kGray, number, back);
    std::vector<unsigned char> rows(reader->RowBytes() * 4), line(reader->RowBytes());
    std::uint32_t y = 0, count = 0;
    // Four rows are asked for at a time while SmallGray delivers in batches of five, so the reads
    // do not line up with the batches. A count of 0 ends the page. A failed read ends the loop
    // too, and the row total checked below then shows the page was cut short.
    while (reader->ReadRows(rows.data(), 4, &count) && count > 0) {
      for (std::uint32_t i = 0; i < count; ++i, ++y) {
        expected.RenderLine(y, line.data());
        ASSERT_EQ(0, std::memcmp(rows.data() + i * line.size(), line.data(), line.size()))
            << "page " << number << " row " << y;
      }
    }
    EXPECT_EQ(y, property.Height);
  }

  // Waits (bounded) until the scanner has queued `pages` pages.
  static bool ScannedReaches(std::uint32_t pages) {
    // A scanner that stalls makes this return false after ten seconds instead of hanging the test
    // run. The steady clock keeps that limit unaffected by changes to the system time.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (session_->Progress().pages_scanned < pages) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

};

TEST_F(SessionTest, HandsOutEveryPageInOrderThenSaysComplete) {
  Begin(SmallGray(4));
  for (std::uint32_t number = 1; number <= 4; ++number) {
    PageReader reader;
    ASSERT_TRUE(session_->NextPage(&reader)) << "page " << number;
    // While a page is in hand no stop may be reported, even if the scanning thread has already run
    // through the remaining pages.
    EXPECT_EQ(session_->WhyStopped().cause, StopCause::kNone);
    ReadWhole(&reader, number);
    ASSERT_TRUE(session_->FinishPage());
  }
  PageReader after;
  EXPECT_FALSE(session_->NextPage(&after)) << "no fifth page";
  EXPECT_EQ(session_->PagesDelivered(), 4u);
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kComplete);
}

// Where in a three-page job the cancel comes.
enum class Stage { kBeforeFirstPage, kMidPage, kBetweenPages, kLastPageRead };

struct CancelCase {
  const char* name;
  Stage stage;
};

// Each stage cancels a three-page job, then runs a fresh two-page job on the same session, so a
// queue, page number or stop flag surviving the cancel shows up in the second half.
class SessionCancelTest : public SessionTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(SessionCancelTest, EndsEveryWaitAndTheNextScanStartsClean) {
  Begin(SmallGray(3));
  PageReader reader;
  std::vector<unsigned char> row(4096);
  std::uint32_t count = 0;
  switch (GetParam().stage) {
    case Stage::kBeforeFirstPage:
      break;
    case Stage::kMidPage:
      ASSERT_TRUE(session_->NextPage(&reader));
      ASSERT_TRUE(reader.ReadRows(row.data(), 1, &count));
      break;
    case Stage::kBetweenPages:
      ASSERT_TRUE(session_->NextPage(&reader));
      ReadWhole(&reader, 1);
      ASSERT_TRUE(session_->FinishPage());
      break;
    case Stage::kLastPageRead:
      for (std::uint32_t number = 1; number <= 3; ++number) {
        ASSERT_TRUE(session_->NextPage(&reader));
        ReadWhole(&reader, number);
        if (number < 3) {
          ASSERT_TRUE(session_->FinishPage());
        }
      }
      break;
  }
  Session::Cancel();
  EXPECT_TRUE(Session::Halted());
  if (GetParam().stage == Stage::kMidPage || GetParam().stage == Stage::kLastPageRead) {
    EXPECT_FALSE(session_->FinishPage()) << "a cancelled page is not delivered";
  } else {
    PageReader next;
    EXPECT_FALSE(session_->NextPage(&next));
  }
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kCancelled);

  // The one teardown: the next scan starts from page 1 with nothing left.
  session_->Reset();
  EXPECT_FALSE(Session::Halted());
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kNone);
  Begin(SmallGray(2));
  for (std::uint32_t number = 1; number <= 2; ++number) {
    PageReader fresh;
    ASSERT_TRUE(session_->NextPage(&fresh));
    ReadWhole(&fresh, number);
    ASSERT_TRUE(session_->FinishPage());
  }
  // The scanning thread marks the scan finished a moment after the last
  // page is released: wait for it, then ask.
  session_->Join();
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kComplete);
}

INSTANTIATE_TEST_SUITE_P(Stages, SessionCancelTest,
                         ::testing::Values(CancelCase{"BeforeFirstPage", Stage::kBeforeFirstPage},
                                           CancelCase{"MidPage", Stage::kMidPage},
                                           CancelCase{"BetweenPages", Stage::kBetweenPages},
                                           CancelCase{"LastPageRead", Stage::kLastPageRead}),
                         korval::testing::CaseName());

// The job ends at whichever runs out first, the sheets or the pages asked for. Two duplex sheets
// with six pages asked give four pages and an empty feeder; nine simplex sheets with three asked
// give three pages and a complete job.
struct FeederCase {
  const char* name;
  Source source;
  std::uint32_t sheets;
  std::uint32_t pages_asked;
  std::uint32_t pages_expected;
  StopCause stop;
};

class SessionFeederTest : public SessionTest, public ::testing::WithParamInterface<FeederCase> {};

TEST_P(SessionFeederTest, TakesOneSheetPerFrontSide) {
  const FeederCase& c = GetParam();
  CountedFeeder feeder(c.sheets);
  Begin(SmallGray(c.pages_asked, c.source), 0, &feeder);
  std::uint32_t delivered = 0;
  PageReader reader;
  const bool duplex = c.source == Source::kDuplex;
  while (session_->NextPage(&reader)) {
    ++delivered;
    // A duplex sheet's back is marked as such.
    ReadWhole(&reader, delivered, duplex && delivered % 2 == 0);
    ASSERT_TRUE(session_->FinishPage());
  }
  EXPECT_EQ(delivered, c.pages_expected);
  EXPECT_EQ(session_->WhyStopped().cause, c.stop);
  // The scanning thread appends to the feeder's request list, so it must have ended before the
  // test reads the list.
  session_->Join();
  // An exact match also shows that the source was never asked to begin a page for which no sheet
  // was left.
  ASSERT_EQ(feeder.requests.size(), c.pages_expected);
  for (std::uint32_t i = 0; i < c.pages_expected; ++i) {
    const PageRequest& request = feeder.requests[i];
    EXPECT_EQ(request.page, i + 1);
    EXPECT_EQ(request.feeder, c.source != Source::kPlaten);
    EXPECT_EQ(request.back, duplex && i % 2 == 1) << "page " << i + 1;
    // For two duplex sheets, i runs from 0 to 3 and gives sheets 1, 1, 2, 2, with the backs at i =
    // 1 and i = 3. In simplex the sheet number equals the page number.
    EXPECT_EQ(request.sheet, duplex ? i / 2 + 1 : i + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFeederTest,
    ::testing::Values(FeederCase{"SimplexRunsEmpty", Source::kFeeder, 2, 5, 2, StopCause::kFeederEmpty},
                      FeederCase{"SimplexPageCountFirst", Source::kFeeder, 9, 3, 3, StopCause::kComplete},
                      FeederCase{"DuplexTwoPagesASheet", Source::kDuplex, 2, 6, 4, StopCause::kFeederEmpty},
                      FeederCase{"EmptyFeederGivesNoPage", Source::kFeeder, 0, 3, 0, StopCause::kFeederEmpty},
                      FeederCase{"PlatenIgnoresTheStack", Source::kPlaten, 0, 2, 2, StopCause::kComplete}),
    korval::testing::CaseName());

TEST_F(SessionTest, ScannerStaysTheBoundAheadOfDelivery) {
  constexpr std::uint32_t kAhead = 2;
  Begin(SmallGray(8), kAhead);
  for (std::uint32_t delivered = 0; delivered < 8; ++delivered) {
    const std::uint32_t bound = std::min(delivered + kAhead, 8u);
    ASSERT_TRUE(ScannedReaches(bound)) << "after " << delivered << " pages delivered";
    // Given time, the scanner still does not start another page.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(session_->Progress().pages_scanned, bound) << "after " << delivered << " pages delivered";
    EXPECT_EQ(session_->Progress().page, bound) << "no line of the next page is written";
    PageReader reader;
    ASSERT_TRUE(session_->NextPage(&reader));
    ReadWhole(&reader, delivered + 1);
    ASSERT_TRUE(session_->FinishPage());
  }
  // The scanning thread marks the scan finished a moment after the last
  // page is released: wait for it, then ask.
  session_->Join();
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kComplete);
}

// With a bound of one and nothing delivered, the scanner has queued page 1 and is waiting for
// room. The cancel must wake it from that wait, and it must leave without scanning page 2.
TEST_F(SessionTest, CancelReleasesAScannerHeldBackByTheBound) {
  Begin(SmallGray(5), 1);
  ASSERT_TRUE(ScannedReaches(1));
  Session::Cancel();
  session_->Join();  // returns: the held scanner saw the cancel
  EXPECT_EQ(session_->Progress().pages_scanned, 1u);
  EXPECT_TRUE(session_->Progress().finished);
}

TEST_F(SessionTest, PageSourceFailureStopsTheScanWithItsReason) {
  // Held one page ahead, the scanner reaches sheet 2 only once page 1 is
  // delivered (a source failure stops the whole scan, queued pages too).
  CountedFeeder feeder(5, 2);
  Begin(SmallGray(3, Source::kFeeder), 1, &feeder);
  PageReader reader;
  ASSERT_TRUE(session_->NextPage(&reader));
  ReadWhole(&reader, 1);
  ASSERT_TRUE(session_->FinishPage());
  // Both outcomes are allowed, because the scanning thread races this call: page 2 may already be
  // allocated, or its failure may already have stopped the scan. Either way the checks after this
  // block must hold.
  if (session_->NextPage(&reader)) {
    // Page 2 was handed out as soon as it was allocated, before its source
    // failed: its rows never come and it is not delivered.
    std::vector<unsigned char> row(reader.RowBytes());
    std::uint32_t count = 0;
    while (reader.ReadRows(row.data(), 1, &count) && count > 0) {
    }
    EXPECT_LT(reader.RowsRead(), reader.property().Height);
    EXPECT_FALSE(session_->FinishPage());
  }
  EXPECT_FALSE(session_->NextPage(&reader));
  ScanStop stop = session_->WhyStopped();
  EXPECT_EQ(stop.cause, StopCause::kSourceFailed);
  EXPECT_EQ(stop.message, "sheet 2 cannot be read");
  session_->Reset();
  EXPECT_FALSE(Session::Halted()) << "the teardown clears the source's stop";
}

// A source that decides each side's size itself, as a real device does
// once it has started: grey rows of a pattern of its own.
class SelfSizedSource : public PageSource {
 public:
  SelfSizedSource(std::uint32_t width, std::uint32_t height, bool refuse_job = false)
      : width_(width), height_(height), refuse_job_(refuse_job) {}

  // The cast keeps the value modulo 256, so x = 20, y = 10 gives 270 and is stored as 14.
  // Neighbouring columns differ by 7 and neighbouring rows by 13, so a row or column shifted by
  // one is noticed.
  static unsigned char Sample(std::uint32_t x, std::uint32_t y) { return static_cast<unsigned char>(x * 7 + y * 13); }

  // The resolution is recorded even when the job is refused. A refusal must set the error text,
  // since that becomes the stop message.
  bool PrepareJob(const ScanSettings& settings, std::string* error) override {
    job_dpi = settings.dpi;
    if (refuse_job_) *error = "the device refused the job";
    return !refuse_job_;
  }
  void EndJob() override { ++jobs_ended; }
  bool BeginPage(const PageRequest&, std::string*) override {
    ++pages_begun;
    return true;
  }
  void PreparedSize(std::uint32_t* width_pixels, std::uint32_t* height_lines) const override {
    *width_pixels = width_;
    *height_lines = height_;
  }
  bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string* error) override {
    // A line is exactly one byte per pixel with no padding. If the session still used the
    // requested width instead of the one from PreparedSize, the read would fail here and stop the
    // scan rather than yield skewed rows.
    if (line_bytes != width_) {
      *error = "asked for lines of another width";
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      // Rows are numbered from the top of the page, not of the batch: with first = 5, the line at
      // i = 2 carries the pattern of row 7.
      for (std::uint32_t x = 0; x < width_; ++x) out[i * line_bytes + x] = Sample(x, first + i);
    }
    return true;
  }

  // Read once the scanning thread is joined.
  std::uint32_t job_dpi = 0;
  int jobs_ended = 0;
  int pages_begun = 0;

 private:
  std::uint32_t width_, height_;
  bool refuse_job_;
};

struct SizeCase {
  const char* name;
  std::uint32_t width, height;
};

class SessionSelfSizedTest : public SessionTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SessionSelfSizedTest, PageTakesTheSizeTheSourceDecides) {
  // The request is 40 x 30 mm at 100 dpi (157 x 118); the source decides.
  SelfSizedSource source(GetParam().width, GetParam().height);
  Begin(SmallGray(2), 0, &source);
  for (std::uint32_t number = 1; number <= 2; ++number) {
    PageReader reader;
    ASSERT_TRUE(session_->NextPage(&reader)) << "page " << number;
    ASSERT_EQ(reader.property().Width, GetParam().width);
    ASSERT_EQ(reader.property().Height, GetParam().height);
    std::vector<unsigned char> row(reader.RowBytes());
    std::uint32_t count = 0, y = 0;
    while (reader.ReadRows(row.data(), 1, &count) && count > 0) {
      // Only the pixels are compared, so any bytes of the row beyond the width are left unchecked.
      for (std::uint32_t x = 0; x < GetParam().width; ++x) {
        ASSERT_EQ(row[x], SelfSizedSource::Sample(x, y)) << "page " << number << " x " << x << " y " << y;
      }
      ++y;
    }
    EXPECT_EQ(y, GetParam().height);
    ASSERT_TRUE(session_->FinishPage());
  }
  session_->Join();
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kComplete);
  EXPECT_EQ(source.job_dpi, 100u);
  // The job's end is signalled once for the whole job, not once for each of its two pages.
  EXPECT_EQ(source.jobs_ended, 1);
}

// No height here is a multiple of the five-line batch: 9 leaves four lines over, 203 leaves three,
// and a single line never fills one. The last case keeps the requested width of 157, so only the
// height differs.
INSTANTIATE_TEST_SUITE_P(Sizes, SessionSelfSizedTest,
                         ::testing::Values(SizeCase{"Narrower", 17, 9}, SizeCase{"WiderAndTaller", 400, 203},
                                           SizeCase{"OneLine", 157, 1}),
                         korval::testing::CaseName());

// The refusal comes from PrepareJob, so no page may be begun, yet EndJob must still be called once
// to match it.
TEST_F(SessionTest, SourceRefusingTheJobStopsItBeforeAnyPage) {
  SelfSizedSource source(10, 10, true);
  Begin(SmallGray(3), 0, &source);
  PageReader reader;
  EXPECT_FALSE(session_->NextPage(&reader));
  session_->Join();
  ScanStop stop = session_->WhyStopped();
  EXPECT_EQ(stop.cause, StopCause::kSourceFailed);
  EXPECT_EQ(stop.message, "the device refused the job");
  EXPECT_EQ(source.pages_begun, 0);
  EXPECT_EQ(source.jobs_ended, 1) << "the job's end is heard however it ends";
}

}  // namespace
}  // namespace korval::sim
