// SPDX-License-Identifier: MIT
// The scanner's conditions on the scan session: every fault at every stage
// of a page stops the scan with its cause after the pages before it are
// delivered, loses only the page in progress, leaves no segment file and
// no stuck wait, and the next scan works; a busy device or an open cover
// refuses a job; a counted feeder runs empty and is refilled; a paced
// scan's sleeps end at a cancel; a fault is seen with its cause.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <korval/result_codes.h>

#include "buffers/case_name.h"
#include "sim/session.h"
#include "sim/session_fixture.h"

namespace korval::sim {
namespace {

namespace fs = std::filesystem;

class SessionConditionsTest : public SharedSessionTest {
 protected:
  void SetUp() override {
    char name[] = "/tmp/korval-faults-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    session_->Reset();
    session_->SetPacing(Pacing{});
    session_->conditions().Clear();
    fs::remove_all(folder_);
  }

  // Feeder pages in temporary segment files, so a page left behind shows.
  ScanSettings Small(std::uint32_t pages) const {
    ScanSettings settings = SmallGray(pages, Source::kFeeder);
    settings.storage = Storage::kSegments;
    settings.temp_folder = folder_;
    return settings;
  }

  static bool Begin(const ScanSettings& settings) {
    DeviceSettings page;
    std::string error;
    EXPECT_TRUE(session_->Configure(settings, &page, &error)) << error;
    return session_->Start(settings, page, kDefaultPagesAhead);
  }

  // Reads pages as a front end does until the scan stops; the pages read
  // whole and finished.
  static std::uint32_t DeliverAll() {
    std::uint32_t delivered = 0;
    PageReader reader;
    std::vector<unsigned char> rows(4096);
    while (session_->NextPage(&reader)) {
      std::uint32_t count = 0;
      bool read = true;
      while ((read = reader.ReadRows(rows.data(), 4, &count)) && count > 0) {
      }
      if (!read || !session_->FinishPage()) break;
      ++delivered;
    }
    return delivered;
  }

  std::string folder_;
};

struct FaultCase {
  const char* name;
  FaultKind kind;
  std::uint32_t after_lines;  // on page 2: 0 before it, 12 mid-page, beyond its last line
};

class SessionFaultTest : public SessionConditionsTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SessionFaultTest, StopsAfterThePagesBeforeItAndTheNextScanWorks) {
  const FaultCase& fault_case = GetParam();
  std::string error;
  ASSERT_TRUE(session_->conditions().AddFault(Fault{fault_case.kind, 2, fault_case.after_lines, 0}, &error));
  ASSERT_TRUE(Begin(Small(3)));
  EXPECT_EQ(DeliverAll(), 1u) << "page 1 delivered, page 2 lost";
  session_->Join();
  const ScanStop stop = session_->WhyStopped();
  ASSERT_TRUE(stop.fault.has_value());
  EXPECT_EQ(*stop.fault, fault_case.kind);
  if (fault_case.kind == FaultKind::kCancelPressed) {
    EXPECT_EQ(stop.cause, StopCause::kCancelled);
  } else {
    EXPECT_EQ(stop.cause, StopCause::kFailed);
    EXPECT_EQ(stop.code, FaultCode(fault_case.kind));
  }
  EXPECT_EQ(session_->PagesDelivered(), 1u);

  session_->Reset();
  EXPECT_TRUE(fs::is_empty(folder_)) << "a segment file of the lost page was left";
  ASSERT_TRUE(Begin(Small(3)));
  EXPECT_EQ(DeliverAll(), 3u) << "the fault fired once";
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kComplete);
  session_->Reset();
  EXPECT_TRUE(fs::is_empty(folder_));
}

std::vector<FaultCase> EveryFaultAtEveryStage() {
  struct Kind {
    const char* name;
    FaultKind kind;
  };
  const Kind kinds[] = {{"Jam", FaultKind::kJam},
                        {"DoubleFeed", FaultKind::kDoubleFeed},
                        {"CoverOpen", FaultKind::kCoverOpen},
                        {"DeviceGone", FaultKind::kDeviceGone},
                        {"Cancel", FaultKind::kCancelPressed}};
  struct Stage {
    const char* name;
    std::uint32_t after_lines;
  };
  const Stage stages[] = {{"BeforePage", 0}, {"MidPage", 12}, {"LastLine", 100000}};
  static std::vector<std::string> names;
  std::vector<FaultCase> cases;
  names.reserve(15);
  for (const Kind& kind : kinds) {
    for (const Stage& stage : stages) {
      names.push_back(std::string(kind.name) + stage.name);
      cases.push_back(FaultCase{names.back().c_str(), kind.kind, stage.after_lines});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Stages, SessionFaultTest, ::testing::ValuesIn(EveryFaultAtEveryStage()),
                         korval::testing::CaseName());

// A front end that looks while the fault fires sees it whole: the fault
// together with its result code (or the cancel it stands for), never the
// fault alone, which would read as a cancel on the device.
TEST_F(SessionConditionsTest, AFaultIsNeverSeenWithoutItsCause) {
  for (int round = 0; round < 20; ++round) {
    std::string error;
    ASSERT_TRUE(session_->conditions().AddFault(Fault{FaultKind::kCoverOpen, 1, 3, 0}, &error)) << error;
    ASSERT_TRUE(Begin(Small(1)));
    bool fired = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fired) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the fault never fired";
      const ScanStop stop = session_->WhyStopped();
      if (!stop.fault) continue;
      fired = true;
      EXPECT_EQ(stop.code, IDB_ERR_COVER_OPEN) << "round " << round;
      EXPECT_EQ(stop.cause, StopCause::kFailed) << "round " << round;
    }
    session_->Join();
    session_->Reset();
    session_->conditions().Clear();  // closes the cover
  }
}

TEST_F(SessionConditionsTest, AFaultAskedForNowStopsTheRunningPage) {
  ScanSettings settings = Small(2);
  settings.batch_lines = 1;
  // 171 ms a line, 20 s the page: still being scanned when the fault comes,
  // however long this thread waits to run.
  session_->SetPacing(Pacing{0.1});
  ASSERT_TRUE(Begin(settings));
  PageReader reader;
  ASSERT_TRUE(session_->NextPage(&reader));
  session_->conditions().FaultNow(FaultKind::kJam);
  std::vector<unsigned char> rows(4096);
  std::uint32_t count = 0;
  while (reader.ReadRows(rows.data(), 4, &count) && count > 0) {
  }
  EXPECT_FALSE(reader.AllRead());
  session_->Join();
  EXPECT_EQ(session_->WhyStopped().code, IDB_ERR_PAPER_JAM);
}

struct RefusalCase {
  const char* name;
  KULONG code;
  FaultKind kind;
  const char* scheduled;  // a fault list given before the job, as --fault takes it; null: set at run time
};

class SessionRefusalTest : public SessionConditionsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SessionRefusalTest, RefusesTheJobUntilTheConditionEnds) {
  DeviceConditions& conditions = session_->conditions();
  if (GetParam().scheduled != nullptr) {
    std::vector<Fault> faults;
    std::string error;
    ASSERT_TRUE(ParseFaultList(GetParam().scheduled, &faults, &error)) << error;
    for (const Fault& fault : faults) ASSERT_TRUE(conditions.AddFault(fault, &error)) << error;
  } else if (GetParam().kind == FaultKind::kBusy) {
    conditions.BusyFor(60000);
  } else {
    conditions.SetCoverOpen(true);
  }
  EXPECT_FALSE(Begin(Small(1)));
  const ScanStop stop = session_->WhyStopped();
  EXPECT_EQ(stop.cause, StopCause::kFailed);
  EXPECT_EQ(stop.code, GetParam().code);
  ASSERT_TRUE(stop.fault.has_value());
  EXPECT_EQ(*stop.fault, GetParam().kind);
  session_->Reset();

  conditions.BusyFor(0);
  conditions.SetCoverOpen(false);
  ASSERT_TRUE(Begin(Small(1)));
  EXPECT_EQ(DeliverAll(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Conditions, SessionRefusalTest,
                         ::testing::Values(RefusalCase{"Busy", IDB_ERR_DEVICE_BUSY, FaultKind::kBusy, nullptr},
                                           // A scheduled busy spell starts when the device is given it.
                                           RefusalCase{"ScheduledBusy", IDB_ERR_DEVICE_BUSY, FaultKind::kBusy,
                                                       "jam@9,busy:1m"},
                                           RefusalCase{"CoverOpen", IDB_ERR_COVER_OPEN, FaultKind::kCoverOpen,
                                                       nullptr}),
                         korval::testing::CaseName());

TEST_F(SessionConditionsTest, ACountedFeederRunsEmptyAndIsRefilled) {
  session_->conditions().LoadFeeder(2);
  ASSERT_TRUE(Begin(Small(5)));
  EXPECT_EQ(DeliverAll(), 2u);
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kFeederEmpty);
  EXPECT_EQ(session_->conditions().FeederSheets(), 0u);

  ASSERT_TRUE(Begin(Small(5)));
  EXPECT_EQ(DeliverAll(), 0u) << "empty afterwards";
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kFeederEmpty);

  session_->conditions().LoadFeeder(3);
  ASSERT_TRUE(Begin(Small(5)));
  EXPECT_EQ(DeliverAll(), 3u);
}

struct PacedCase {
  const char* name;
  const char* pacing;
};

class SessionPacedCancelTest : public SessionConditionsTest, public ::testing::WithParamInterface<PacedCase> {};

// A page of these would take minutes; the cancel ends the sleep at once.
TEST_P(SessionPacedCancelTest, ACancelCutsThePacedSleepShort) {
  Pacing pacing;
  std::string error;
  ASSERT_TRUE(ParsePacing(GetParam().pacing, &pacing, &error)) << error;
  session_->SetPacing(pacing);
  ASSERT_TRUE(Begin(Small(2)));
  const auto start = std::chrono::steady_clock::now();
  Session::Cancel();
  session_->Join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kCancelled);
  EXPECT_EQ(session_->Progress().pages_scanned, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sleeps, SessionPacedCancelTest,
                         ::testing::Values(PacedCase{"WarmUp", "100ppm,warmup=600s"},
                                           PacedCase{"Lines", "0.01ppm"}),
                         korval::testing::CaseName());

// Grey pages that hold the scanning thread once on the job's last page, in
// its first batch or after its last one, until the test lets it go on.
class HeldLastPageSource : public PageSource {
 public:
  enum class Hold { kFirstBatch, kAfterLastBatch };
  HeldLastPageSource(std::uint32_t last_page, Hold hold) : last_page_(last_page), hold_(hold) {}

  bool BeginPage(const PageRequest& request, std::string*) override {
    page_ = request.page;
    return true;
  }
  bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string*) override {
    if (page_ == last_page_ && first == 0 && hold_ == Hold::kFirstBatch) HoldHere();
    std::fill(out, out + count * line_bytes, 0x80);
    return true;
  }
  void EndPage() override {
    if (page_ == last_page_ && hold_ == Hold::kAfterLastBatch) HoldHere();
  }

  // Ready once the thread is held; set go_on to let it go on.
  std::future<void> Held() { return held_.get_future(); }
  std::promise<void> go_on;

 private:
  void HoldHere() {
    held_.set_value();
    go_on.get_future().wait();
  }

  std::uint32_t last_page_;
  Hold hold_;
  std::uint32_t page_ = 0;
  std::promise<void> held_;
};

struct FaultNowCase {
  const char* name;
  HeldLastPageSource::Hold hold;
  std::uint32_t pages;   // of the job
  std::uint32_t sheets;  // in the counted feeder: the job's last page is the last sheet
  bool fires;            // the jam asked for now is taken and stops the job
};

class SessionFaultNowTest : public SessionConditionsTest, public ::testing::WithParamInterface<FaultNowCase> {};

// A jam asked for while the last page is scanned fires on it; once the job
// has passed its last batch (its page count, or the feeder's last sheet)
// nothing would take it, and it is refused rather than accepted and
// forgotten.
TEST_P(SessionFaultNowTest, IsTakenOnTheLastPageOrRefusedAfterIt) {
  const ScanSettings settings = Small(GetParam().pages);
  session_->conditions().LoadFeeder(GetParam().sheets);
  DeviceSettings page;
  std::string error;
  ASSERT_TRUE(session_->Configure(settings, &page, &error)) << error;
  HeldLastPageSource source(2, GetParam().hold);
  std::future<void> held = source.Held();
  ASSERT_TRUE(session_->Start(settings, page, kDefaultPagesAhead, &source));
  ASSERT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_TRUE(session_->Scanning());
  EXPECT_EQ(session_->conditions().FaultNow(FaultKind::kJam), GetParam().fires);
  source.go_on.set_value();

  EXPECT_EQ(DeliverAll(), GetParam().fires ? 1u : 2u);
  session_->Join();
  const ScanStop stop = session_->WhyStopped();
  if (GetParam().fires) {
    EXPECT_EQ(stop.code, IDB_ERR_PAPER_JAM);
  } else {
    EXPECT_EQ(stop.cause, GetParam().pages > GetParam().sheets ? StopCause::kFeederEmpty : StopCause::kComplete);
  }
  EXPECT_FALSE(session_->conditions().FaultNow(FaultKind::kJam)) << "the job has ended";
  session_->Reset();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SessionFaultNowTest,
    ::testing::Values(FaultNowCase{"InTheLastPage", HeldLastPageSource::Hold::kFirstBatch, 2, 2, true},
                      FaultNowCase{"AfterTheLastBatch", HeldLastPageSource::Hold::kAfterLastBatch, 2, 2, false},
                      FaultNowCase{"InTheLastSheet", HeldLastPageSource::Hold::kFirstBatch, 5, 2, true},
                      FaultNowCase{"AfterTheLastSheet", HeldLastPageSource::Hold::kAfterLastBatch, 5, 2, false}),
    korval::testing::CaseName());

}  // namespace
}  // namespace korval::sim
