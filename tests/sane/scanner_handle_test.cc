// SPDX-License-Identifier: MIT
// One open korval:sim device through a whole scan: parameters estimated
// and exact, rows handed out while the page is written, the feeder's
// pages and NO_DOCS, cancels (also from a signal handler) and the next
// scan after them.
#include <gtest/gtest.h>

#include <sane/sane.h>
#include <poll.h>
#include <signal.h>

#include <korval/image_db.h>

#include <cstring>
#include <string>
#include <vector>

#include "sane/scanner_handle.h"
#include "sim/session.h"
#include "sim/session_fixture.h"
#include "buffers/case_name.h"

namespace korval::sane {
namespace {

class ScannerHandleTest : public sim::SharedSessionTest {
 protected:
  void SetUp() override {
    handle_ = std::make_unique<ScannerHandle>(session_);
    ASSERT_TRUE(handle_->ok());
  }
  void TearDown() override {
    handle_.reset();
    session_->SetPacing(sim::Pacing{});
  }

  void SetWord(SANE_Int option, SANE_Word value) {
    ASSERT_EQ(handle_->options().Control(option, SANE_ACTION_SET_VALUE, &value, nullptr), SANE_STATUS_GOOD);
  }
  void SetString(SANE_Int option, const char* value) {
    std::vector<char> text(value, value + std::strlen(value) + 1);
    ASSERT_EQ(handle_->options().Control(option, SANE_ACTION_SET_VALUE, text.data(), nullptr), SANE_STATUS_GOOD);
  }
  // A small area: 60 x 40 mm.
  void SmallPage(SANE_Word dpi = 75) {
    SetWord(kOptionResolution, dpi);
    SetWord(kOptionBottomRightX, SANE_FIX(60));
    SetWord(kOptionBottomRightY, SANE_FIX(40));
  }

  // Reads the page to its end in pieces of `piece` bytes; the status that
  // ended it.
  SANE_Status ReadPage(std::size_t piece, std::vector<unsigned char>* bytes) {
    std::vector<SANE_Byte> buffer(piece);
    for (;;) {
      SANE_Int length = -1;
      SANE_Status status = handle_->Read(buffer.data(), static_cast<SANE_Int>(piece), &length);
      if (status != SANE_STATUS_GOOD) {
        EXPECT_EQ(length, 0);
        return status;
      }
      EXPECT_GT(length, 0);
      bytes->insert(bytes->end(), buffer.begin(), buffer.begin() + length);
    }
  }

  std::unique_ptr<ScannerHandle> handle_;
};

struct PageCase {
  const char* name;
  const char* mode;
  SANE_Word depth;
  SANE_Word orientation;
  std::size_t piece;  // bytes per sane_read
};

class ScannerHandlePageTest : public ScannerHandleTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ScannerHandlePageTest, EstimateMatchesTheScanAndEveryByteArrives) {
  const PageCase& c = GetParam();
  SmallPage();
  SetString(kOptionMode, c.mode);
  if (c.depth != 0) {
    SetWord(kOptionDepth, c.depth);
  }
  SetWord(kOptionOrientation, c.orientation);
  SANE_Parameters estimated{}, exact{};
  ASSERT_EQ(handle_->GetParameters(&estimated), SANE_STATUS_GOOD);
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  ASSERT_EQ(handle_->GetParameters(&exact), SANE_STATUS_GOOD);
  EXPECT_EQ(std::memcmp(&estimated, &exact, sizeof exact), 0)
      << estimated.pixels_per_line << "x" << estimated.lines << " estimated, " << exact.pixels_per_line << "x"
      << exact.lines << " scanned";
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ReadPage(c.piece, &bytes), SANE_STATUS_EOF);
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(exact.bytes_per_line) * exact.lines);
  // The page stays read to its end.
  SANE_Byte byte;
  SANE_Int length = -1;
  EXPECT_EQ(handle_->Read(&byte, 1, &length), SANE_STATUS_EOF);
  EXPECT_EQ(length, 0);
  // The next flatbed scan gives the same page again.
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  std::vector<unsigned char> again;
  EXPECT_EQ(ReadPage(4096, &again), SANE_STATUS_EOF);
  EXPECT_EQ(again, bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScannerHandlePageTest,
                         ::testing::Values(PageCase{"LineartOneByteAtATime", "Lineart", 0, 0, 1},
                                           PageCase{"GrayOddPieces", "Gray", 8, 1, 333},
                                           PageCase{"ColorTransposed", "Color", 8, 5, 65536},
                                           PageCase{"Gray16Mirrored", "Gray", 16, 2, 7},
                                           PageCase{"Color48", "Color", 16, 0, 1000}),
                         korval::testing::CaseName());

TEST_F(ScannerHandleTest, RowsArriveBeforeThePageIsComplete) {
  // 600 dpi grey A4 takes many batches to write; the first rows are read
  // after the first batch. Paced to 20 s a page, the page is still being
  // scanned when the first row is read, however fast the machine.
  session_->SetPacing(sim::Pacing{6.0});
  SetWord(kOptionResolution, 600);
  SetString(kOptionMode, "Gray");
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  SANE_Parameters parameters{};
  ASSERT_EQ(handle_->GetParameters(&parameters), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> row(static_cast<std::size_t>(parameters.bytes_per_line));
  SANE_Int length = 0;
  ASSERT_EQ(handle_->Read(row.data(), static_cast<SANE_Int>(row.size()), &length), SANE_STATUS_GOOD);
  EXPECT_EQ(length, parameters.bytes_per_line);
  int complete = -1;
  ASSERT_EQ(g_ImageDB.IsEnableReadXferData(&complete), 0u);
  EXPECT_EQ(complete, 0) << "sane_read waited for the whole page";
  handle_->Cancel();
}

TEST_F(ScannerHandleTest, FeederGivesOnePagePerStartThenNoDocuments) {
  SmallPage();
  SetString(kOptionSource, "ADF");
  SetWord(kOptionPageCount, 3);
  std::vector<std::vector<unsigned char>> pages;
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD) << "page " << page + 1;
    pages.emplace_back();
    ASSERT_EQ(ReadPage(50000, &pages.back()), SANE_STATUS_EOF);
  }
  EXPECT_NE(pages[0], pages[1]) << "each page is a page of its own";
  EXPECT_NE(pages[1], pages[2]);
  EXPECT_EQ(handle_->Start(), SANE_STATUS_NO_DOCS);
  SANE_Byte byte;
  SANE_Int length = -1;
  EXPECT_EQ(handle_->Read(&byte, 1, &length), SANE_STATUS_INVAL) << "no page after NO_DOCS";
  // The feeder is filled again for the next start.
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  std::vector<unsigned char> first;
  ASSERT_EQ(ReadPage(50000, &first), SANE_STATUS_EOF);
  EXPECT_EQ(first, pages[0]);
}

TEST_F(ScannerHandleTest, CancelBetweenFeederPagesEndsTheBatch) {
  SmallPage();
  SetString(kOptionSource, "ADF");
  SetWord(kOptionPageCount, 3);
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  std::vector<unsigned char> first;
  ASSERT_EQ(ReadPage(50000, &first), SANE_STATUS_EOF);
  handle_->Cancel();
  // A new batch begins at its first page.
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  std::vector<unsigned char> again;
  ASSERT_EQ(ReadPage(50000, &again), SANE_STATUS_EOF);
  EXPECT_EQ(again, first);
}

// Where in a scan the front end sets an option through sane_control_option.
enum class SetPoint {
  kBeforeAnyScan,
  kDuringAFrame,
  kBetweenFeederPages,
  kAfterTheLastFeederPage,
  kAfterNoDocuments,
  kAfterAPlatenPage,
  kAfterACancelMidFrame,
  kAfterACancelBetweenFeederPages,
};

struct SetDuringScanCase {
  const char* name;
  SetPoint point;
  SANE_Status status;
};

class ScannerHandleSetDuringScanTest : public ScannerHandleTest,
                                       public ::testing::WithParamInterface<SetDuringScanCase> {};

TEST_P(ScannerHandleSetDuringScanTest, SettingsChangeOnlyBetweenScans) {
  const SetDuringScanCase& c = GetParam();
  SmallPage();
  const bool feeder = c.point != SetPoint::kDuringAFrame && c.point != SetPoint::kAfterAPlatenPage &&
                      c.point != SetPoint::kAfterACancelMidFrame && c.point != SetPoint::kBeforeAnyScan;
  if (feeder) {
    SetString(kOptionSource, "ADF");
    SetWord(kOptionPageCount, 2);
  }
  std::vector<unsigned char> bytes;
  if (c.point != SetPoint::kBeforeAnyScan) {
    ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
    if (c.point != SetPoint::kDuringAFrame && c.point != SetPoint::kAfterACancelMidFrame) {
      ASSERT_EQ(ReadPage(65536, &bytes), SANE_STATUS_EOF);
    }
  }
  if (c.point == SetPoint::kAfterTheLastFeederPage || c.point == SetPoint::kAfterNoDocuments) {
    ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
    ASSERT_EQ(ReadPage(65536, &bytes), SANE_STATUS_EOF);
  }
  if (c.point == SetPoint::kAfterNoDocuments) {
    ASSERT_EQ(handle_->Start(), SANE_STATUS_NO_DOCS);
  }
  if (c.point == SetPoint::kAfterACancelMidFrame || c.point == SetPoint::kAfterACancelBetweenFeederPages) {
    handle_->Cancel();
  }
  SANE_Parameters before{};
  ASSERT_EQ(handle_->GetParameters(&before), SANE_STATUS_GOOD);

  SANE_Word dpi_before = 0;
  ASSERT_EQ(handle_->ControlOption(kOptionResolution, SANE_ACTION_GET_VALUE, &dpi_before, nullptr),
            SANE_STATUS_GOOD);
  // Every kind of option: a word, a string and a fixed-point corner.
  SANE_Word dpi = 150;
  char gray[] = "Gray";
  SANE_Word right = SANE_FIX(30);
  SANE_Int info = -1;
  EXPECT_EQ(handle_->ControlOption(kOptionResolution, SANE_ACTION_SET_VALUE, &dpi, &info), c.status);
  if (c.status != SANE_STATUS_GOOD) {
    EXPECT_EQ(info, 0);
  }
  EXPECT_EQ(handle_->ControlOption(kOptionMode, SANE_ACTION_SET_VALUE, gray, nullptr), c.status);
  EXPECT_EQ(handle_->ControlOption(kOptionBottomRightX, SANE_ACTION_SET_VALUE, &right, nullptr), c.status);
  EXPECT_EQ(handle_->ControlOption(kOptionResolution, SANE_ACTION_SET_AUTO, nullptr, nullptr),
            c.status == SANE_STATUS_GOOD ? SANE_STATUS_INVAL : c.status);
  // Values can always be read.
  SANE_Word read_back = 0;
  ASSERT_EQ(handle_->ControlOption(kOptionResolution, SANE_ACTION_GET_VALUE, &read_back, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(read_back, c.status == SANE_STATUS_GOOD ? 150 : dpi_before);

  SANE_Parameters after{};
  ASSERT_EQ(handle_->GetParameters(&after), SANE_STATUS_GOOD);
  if (c.status != SANE_STATUS_GOOD) {
    EXPECT_EQ(after.pixels_per_line, before.pixels_per_line) << "a refused set changes no parameter";
    EXPECT_EQ(after.format, before.format);
  }
  // The page the next start delivers is the one the parameters announce.
  if (c.point == SetPoint::kDuringAFrame) {
    bytes.clear();
    ASSERT_EQ(ReadPage(65536, &bytes), SANE_STATUS_EOF);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(after.bytes_per_line) * after.lines);
    ASSERT_EQ(handle_->ControlOption(kOptionResolution, SANE_ACTION_SET_VALUE, &dpi, nullptr), SANE_STATUS_GOOD)
        << "the platen page is over";
  }
  SANE_Parameters announced{};
  ASSERT_EQ(handle_->GetParameters(&announced), SANE_STATUS_GOOD);
  if (c.point == SetPoint::kAfterTheLastFeederPage) {
    ASSERT_EQ(handle_->Start(), SANE_STATUS_NO_DOCS);
  }
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  SANE_Parameters exact{};
  ASSERT_EQ(handle_->GetParameters(&exact), SANE_STATUS_GOOD);
  EXPECT_EQ(exact.pixels_per_line, announced.pixels_per_line);
  EXPECT_EQ(exact.lines, announced.lines);
  EXPECT_EQ(exact.format, announced.format);
  bytes.clear();
  ASSERT_EQ(ReadPage(65536, &bytes), SANE_STATUS_EOF);
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(exact.bytes_per_line) * exact.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerHandleSetDuringScanTest,
    ::testing::Values(SetDuringScanCase{"BeforeAnyScan", SetPoint::kBeforeAnyScan, SANE_STATUS_GOOD},
                      SetDuringScanCase{"DuringAFrame", SetPoint::kDuringAFrame, SANE_STATUS_DEVICE_BUSY},
                      SetDuringScanCase{"BetweenFeederPages", SetPoint::kBetweenFeederPages, SANE_STATUS_DEVICE_BUSY},
                      SetDuringScanCase{"AfterTheLastFeederPage", SetPoint::kAfterTheLastFeederPage, SANE_STATUS_GOOD},
                      SetDuringScanCase{"AfterNoDocuments", SetPoint::kAfterNoDocuments, SANE_STATUS_GOOD},
                      SetDuringScanCase{"AfterAPlatenPage", SetPoint::kAfterAPlatenPage, SANE_STATUS_GOOD},
                      SetDuringScanCase{"AfterACancelMidFrame", SetPoint::kAfterACancelMidFrame, SANE_STATUS_GOOD},
                      SetDuringScanCase{"AfterACancelBetweenFeederPages", SetPoint::kAfterACancelBetweenFeederPages,
                                        SANE_STATUS_GOOD}),
    korval::testing::CaseName());

ScannerHandle* g_signalled_handle = nullptr;
void CancelFromSignal(int) { g_signalled_handle->Cancel(); }

struct CancelCase {
  const char* name;
  bool from_signal;
};

class ScannerHandleCancelTest : public ScannerHandleTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ScannerHandleCancelTest, CancelMidPageStopsTheReadAndTheNextScanWorks) {
  SetWord(kOptionResolution, 300);
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> buffer(4096);
  SANE_Int length = 0;
  ASSERT_EQ(handle_->Read(buffer.data(), 4096, &length), SANE_STATUS_GOOD);
  if (GetParam().from_signal) {
    g_signalled_handle = handle_.get();
    struct sigaction action {}, previous{};
    action.sa_handler = CancelFromSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    raise(SIGUSR1);
    sigaction(SIGUSR1, &previous, nullptr);
  } else {
    handle_->Cancel();
  }
  EXPECT_EQ(handle_->Read(buffer.data(), 4096, &length), SANE_STATUS_CANCELLED);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(handle_->Read(buffer.data(), 4096, &length), SANE_STATUS_CANCELLED);

  SmallPage();
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ReadPage(4096, &bytes), SANE_STATUS_EOF);
  SANE_Parameters parameters{};
  ASSERT_EQ(handle_->GetParameters(&parameters), SANE_STATUS_GOOD);
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(parameters.bytes_per_line) * parameters.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScannerHandleCancelTest,
                         ::testing::Values(CancelCase{"FromTheFrontEnd", false}, CancelCase{"FromASignalHandler", true}),
                         korval::testing::CaseName());

TEST_F(ScannerHandleTest, IoModeAndSelectDescriptorOnlyWhileAPageIsRead) {
  SANE_Byte byte;
  SANE_Int length = -1, fd = -1;
  EXPECT_EQ(handle_->Read(&byte, 1, &length), SANE_STATUS_INVAL) << "no read before a start";
  EXPECT_EQ(handle_->SetIoMode(SANE_FALSE), SANE_STATUS_INVAL);
  EXPECT_EQ(handle_->GetSelectFd(&fd), SANE_STATUS_INVAL);
  SmallPage();
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  EXPECT_EQ(handle_->SetIoMode(SANE_FALSE), SANE_STATUS_GOOD);
  EXPECT_EQ(handle_->SetIoMode(SANE_TRUE), SANE_STATUS_GOOD);
  EXPECT_EQ(handle_->GetSelectFd(nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(handle_->GetParameters(nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(handle_->Read(nullptr, 1, &length), SANE_STATUS_INVAL);
  ASSERT_EQ(handle_->SetIoMode(SANE_FALSE), SANE_STATUS_GOOD);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(ReadPage(65536, &bytes), SANE_STATUS_EOF);
  // The page is over: nothing to set a mode for.
  EXPECT_EQ(handle_->SetIoMode(SANE_TRUE), SANE_STATUS_INVAL);
  EXPECT_EQ(handle_->GetSelectFd(&fd), SANE_STATUS_INVAL);
}

// How the reading of a page ends before the parameters are asked again.
enum class PageEnd { kReadToTheEnd, kCancelled };

struct AfterScanCase {
  const char* name;
  PageEnd end;
};

class ScannerHandleAfterScanTest : public ScannerHandleTest, public ::testing::WithParamInterface<AfterScanCase> {};

TEST_P(ScannerHandleAfterScanTest, ParametersAreTheEstimateForTheCurrentOptions) {
  SmallPage();
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  SANE_Parameters during{};
  ASSERT_EQ(handle_->GetParameters(&during), SANE_STATUS_GOOD);
  std::vector<unsigned char> bytes;
  if (GetParam().end == PageEnd::kReadToTheEnd) {
    ASSERT_EQ(ReadPage(65536, &bytes), SANE_STATUS_EOF);
  } else {
    handle_->Cancel();
    EXPECT_EQ(ReadPage(65536, &bytes), SANE_STATUS_CANCELLED);
  }
  SetWord(kOptionResolution, 150);
  SANE_Parameters after{};
  ASSERT_EQ(handle_->GetParameters(&after), SANE_STATUS_GOOD);
  const SANE_Parameters estimate = handle_->options().Estimate();
  EXPECT_EQ(after.pixels_per_line, estimate.pixels_per_line);
  EXPECT_EQ(after.lines, estimate.lines);
  EXPECT_EQ(after.pixels_per_line, 354) << "60 mm at 150 dpi, not the last page's " << during.pixels_per_line;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScannerHandleAfterScanTest,
                         ::testing::Values(AfterScanCase{"ReadToTheEnd", PageEnd::kReadToTheEnd},
                                           AfterScanCase{"Cancelled", PageEnd::kCancelled}),
                         korval::testing::CaseName());

TEST_F(ScannerHandleTest, NonBlockingReadsFollowTheSelectDescriptor) {
  // A 600 dpi grey A4 page is written in many batches: reads come before
  // rows are there.
  SetWord(kOptionResolution, 600);
  SetString(kOptionMode, "Gray");
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  SANE_Parameters parameters{};
  ASSERT_EQ(handle_->GetParameters(&parameters), SANE_STATUS_GOOD);
  ASSERT_EQ(handle_->SetIoMode(SANE_TRUE), SANE_STATUS_GOOD);
  SANE_Int fd = -1;
  ASSERT_EQ(handle_->GetSelectFd(&fd), SANE_STATUS_GOOD);
  ASSERT_GE(fd, 0);
  std::vector<SANE_Byte> buffer(1 << 16);
  std::size_t total = 0;
  for (int rounds = 0;; ++rounds) {
    ASSERT_LT(rounds, 1000000) << "the page never ended";
    pollfd ready{fd, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1) << "the descriptor never became readable";
    SANE_Int length = -1;
    SANE_Status status = handle_->Read(buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
    if (status == SANE_STATUS_EOF) break;
    ASSERT_EQ(status, SANE_STATUS_GOOD);
    EXPECT_GT(length, 0) << "readable, yet nothing to read";
    total += static_cast<std::size_t>(length);
  }
  EXPECT_EQ(total, static_cast<std::size_t>(parameters.bytes_per_line) * parameters.lines);
  pollfd after{fd, POLLIN, 0};
  EXPECT_EQ(poll(&after, 1, 0), 1) << "at the end, sane_read answers at once (EOF)";
}

TEST_F(ScannerHandleTest, AreaSmallerThanTheDeviceScansItsSmallestWindow) {
  // Under the 1 mm the device scans, at the platen's far corner: the window
  // widens to 1 mm inside the platen, as estimated.
  SetWord(kOptionResolution, 100);
  SetWord(kOptionTopLeftX, SANE_FIX(216));
  SetWord(kOptionTopLeftY, SANE_FIX(297));
  SetWord(kOptionBottomRightX, SANE_FIX(215.8));
  SetWord(kOptionBottomRightY, SANE_FIX(297));
  const SANE_Parameters estimate = handle_->options().Estimate();
  EXPECT_EQ(estimate.pixels_per_line, 4);  // 1 mm at 100 dpi
  EXPECT_EQ(estimate.lines, 4);
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  SANE_Parameters parameters{};
  ASSERT_EQ(handle_->GetParameters(&parameters), SANE_STATUS_GOOD);
  EXPECT_EQ(parameters.pixels_per_line, estimate.pixels_per_line);
  EXPECT_EQ(parameters.lines, estimate.lines);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ReadPage(65536, &bytes), SANE_STATUS_EOF);
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(parameters.bytes_per_line) * parameters.lines);
}

TEST_F(ScannerHandleTest, ClosingMidScanJoinsEverything) {
  SetWord(kOptionResolution, 300);
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  SANE_Byte byte;
  SANE_Int length = 0;
  ASSERT_EQ(handle_->Read(&byte, 1, &length), SANE_STATUS_GOOD);
  handle_.reset();  // must not hang or leave a thread behind (TSan and ASan check)
  // The library is ready for the next handle.
  handle_ = std::make_unique<ScannerHandle>(session_);
  SmallPage();
  ASSERT_EQ(handle_->Start(), SANE_STATUS_GOOD);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ReadPage(65536, &bytes), SANE_STATUS_EOF);
}

}  // namespace
}  // namespace korval::sane
