// SPDX-License-Identifier: MIT
// The feeder as a stack of paper, the same for every front end: the page
// count of a job (JobPages); a job that finds the stack empty finds it whole
// again; a job cancelled after a page puts the sheets scanned ahead back,
// so the next goes on with them; a broken sheet stops the job only after
// every page scanned before it is delivered, and is lost with it; a job
// that stops at its sheet limit says so and the next goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <utility>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sim/page_source.h"
#include "sim/session.h"
#include "sim/session_fixture.h"

namespace korval::sim {
namespace {

// A stack of `sheets` sheets of its own, each side a flat grey of its sheet
// number (the back of sheet s: 100 + s); sheet `broken` cannot be read (and
// is lost with the job, as a document source loses it).
class Stack : public PageSource {
 public:
  explicit Stack(std::uint32_t sheets, std::uint32_t broken = 0) : sheets_(sheets), broken_(broken) { Refill(); }

  bool PrepareJob(const ScanSettings&, std::string*) override {
    std::lock_guard<std::mutex> hold(lock_);
    taken_.clear();
    return true;
  }
  bool BeginPage(const PageRequest& request, std::string* error) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!request.back) {
      if (left_.empty()) {
        *error = "the feeder is empty";
        return false;
      }
      sheet_ = left_.front();
      left_.pop_front();
      if (sheet_ == broken_) {
        *error = "sheet" + std::to_string(sheet_) + ".png: the data ends early";
        return false;
      }
      taken_.emplace_back(request.sheet, sheet_);
    }
    level_ = static_cast<unsigned char>(request.back ? 100 + sheet_ : sheet_);
    return true;
  }
  bool ReadLines(std::uint32_t, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string*) override {
    std::memset(out, level_, line_bytes * count);
    return true;
  }
  bool FeederHasSheet() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return !left_.empty();
  }
  bool HoldsStack() const override { return true; }
  void RefillFeeder() override {
    Refill();
    ++refills;
  }
  void ReturnSheetsAfter(std::uint32_t sheet) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto side = taken_.rbegin(); side != taken_.rend() && side->first > sheet; ++side) {
      left_.push_front(side->second);
    }
    taken_.clear();
  }

  std::atomic<int> refills{0};

 private:
  void Refill() {
    std::lock_guard<std::mutex> hold(lock_);
    left_.clear();
    for (std::uint32_t s = 1; s <= sheets_; ++s) left_.push_back(s);
  }

  mutable std::mutex lock_;
  std::uint32_t sheets_;
  std::uint32_t broken_;
  std::deque<std::uint32_t> left_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> taken_;  // (job sheet, stack sheet)
  std::uint32_t sheet_ = 0;
  unsigned char level_ = 0;
};

class SessionStackTest : public SharedSessionTest {
 protected:
  void TearDown() override { session_->Reset(); }

  // The scanning thread reads the stack until it has left (it ends the job
  // on it last): declared after a test's stack, this ends the scan before
  // the stack goes, also when an ASSERT leaves the test early.
  struct ScanEndsFirst {
    ~ScanEndsFirst() { session_->Reset(); }
  };

  // Starts a feeder job over `stack` the way front ends size one.
  static void Begin(Stack* stack, Source source = Source::kFeeder, std::uint32_t pages = 0) {
    ScanSettings settings = SmallGray(1, source);
    settings.pages = pages != 0 ? pages : JobPages(source, 3, stack);
    DeviceSettings page;
    std::string error;
    ASSERT_TRUE(session_->Configure(settings, &page, &error)) << error;
    ASSERT_TRUE(session_->Start(settings, page, kDefaultPagesAhead, stack));
  }

  // Waits (bounded) until the scanner has queued `pages` pages, or stopped.
  static bool WaitScannedAhead(std::uint32_t pages) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (session_->Progress().pages_scanned < pages && !session_->Progress().finished) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Takes up to `most` pages, each read whole; their grey levels.
  static std::vector<int> Take(std::uint32_t most = 1000) {
    std::vector<int> levels;
    PageReader reader;
    while (levels.size() < most && session_->NextPage(&reader)) {
      std::vector<unsigned char> rows(reader.RowBytes() * reader.property().Height);
      std::uint32_t count = 0, y = 0;
      while (reader.ReadRows(rows.data() + y * reader.RowBytes(), reader.property().Height - y, &count) &&
             count > 0) {
        y += count;
      }
      if (!session_->FinishPage()) break;
      levels.push_back(rows[0]);
    }
    return levels;
  }
};

struct PagesCase {
  Source source;
  std::uint32_t sheets;
  bool stack;
  std::uint32_t pages;
};

TEST(JobPagesTest, OnePageASheetTwoInDuplexOrTheWholeStack) {
  Stack stack(2);
  const PagesCase cases[] = {
      {Source::kPlaten, 7, false, 1},
      {Source::kFilm, 7, true, 1},
      {Source::kFeeder, 3, false, 3},
      {Source::kDuplex, 3, false, 6},
      {Source::kFeeder, 3, true, kStackJobSheets},
      {Source::kDuplex, 3, true, 2 * kStackJobSheets},
  };
  for (const PagesCase& c : cases) {
    EXPECT_EQ(JobPages(c.source, c.sheets, c.stack ? &stack : nullptr), c.pages)
        << static_cast<int>(c.source) << " " << c.sheets << " " << c.stack;
  }
}

TEST_F(SessionStackTest, AJobGoesOnWhereTheLastStoppedAndAnEmptyStackIsPutBack) {
  Stack stack(4);
  ScanEndsFirst ends_first;
  Begin(&stack);
  EXPECT_EQ(Take(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kFeederEmpty);
  // The stack ran out: the next job finds it whole again.
  Begin(&stack);
  EXPECT_EQ(Take(), (std::vector<int>{1, 2, 3, 4}));
  // Cancelled after a page or two, with pages scanned ahead and not handed
  // out: they go back on the stack, and the next job takes them first.
  for (std::uint32_t taken : {1u, 2u}) {
    Begin(&stack);
    EXPECT_EQ(Take(taken).size(), taken);
    ASSERT_TRUE(WaitScannedAhead(taken + 1));
    Session::Cancel();
    session_->Reset();
    std::vector<int> rest;
    for (int sheet = static_cast<int>(taken) + 1; sheet <= 4; ++sheet) rest.push_back(sheet);
    Begin(&stack);
    EXPECT_EQ(Take(), rest) << "after taking " << taken;
  }
  // A page handed out but not finished when the job is cancelled keeps its
  // sheet: the next job starts after it.
  Begin(&stack);
  PageReader reader;
  ASSERT_TRUE(session_->NextPage(&reader));
  Session::Cancel();
  session_->Reset();
  Begin(&stack);
  EXPECT_EQ(Take(), (std::vector<int>{2, 3, 4}));
  // Duplex: front and back of each sheet.
  Begin(&stack, Source::kDuplex);
  EXPECT_EQ(Take(), (std::vector<int>{1, 101, 2, 102, 3, 103, 4, 104}));
  // The platen reads no stack and puts none back.
  const int refills = stack.refills;
  Begin(&stack, Source::kPlaten, 1);
  Take();
  EXPECT_EQ(stack.refills, refills);
}

TEST_F(SessionStackTest, ABrokenSheetStopsTheJobAfterEveryGoodPageBeforeIt) {
  // The scanner runs two pages ahead: when sheet 3 fails, page 2 may still
  // wait for delivery. It is delivered, then the scan stops with the reason.
  for (int round = 0; round < 20; ++round) {
    Stack stack(5, 3);
    ScanEndsFirst ends_first;
    Begin(&stack);
    EXPECT_EQ(Take(), (std::vector<int>{1, 2})) << "round " << round;
    const ScanStop stop = session_->WhyStopped();
    EXPECT_EQ(stop.cause, StopCause::kSourceFailed) << "round " << round;
    EXPECT_EQ(stop.message, "sheet3.png: the data ends early");
    session_->Reset();
    // The broken sheet is lost with the job: the next goes on after it.
    Begin(&stack);
    EXPECT_EQ(Take(), (std::vector<int>{4, 5})) << "round " << round;
    session_->Reset();
  }
}

TEST_F(SessionStackTest, AJobAtItsSheetLimitWithSheetsLeftSaysSo) {
  struct LimitCase {
    std::uint32_t sheets;
    bool limit;
  };
  for (const LimitCase& c : {LimitCase{5, true}, LimitCase{3, false}}) {
    Stack stack(c.sheets);
    ScanEndsFirst ends_first;
    // A job of three pages stands for one that reached kStackJobSheets.
    Begin(&stack, Source::kFeeder, 3);
    EXPECT_EQ(Take(), (std::vector<int>{1, 2, 3}));
    const ScanStop stop = session_->WhyStopped();
    EXPECT_EQ(stop.cause, StopCause::kComplete) << c.sheets;
    EXPECT_EQ(stop.sheet_limit, c.limit) << c.sheets;
    session_->Reset();
    // The next job goes on with the sheets left; one that took the last
    // sheet without seeing the stack run out leaves the next job an empty
    // feeder, and the one after that the whole stack.
    Begin(&stack, Source::kFeeder, 3);
    EXPECT_EQ(Take(), c.limit ? (std::vector<int>{4, 5}) : (std::vector<int>{})) << c.sheets;
    EXPECT_EQ(session_->WhyStopped().cause, StopCause::kFeederEmpty);
    session_->Reset();
    Begin(&stack, Source::kFeeder, 3);
    EXPECT_EQ(Take(), (std::vector<int>{1, 2, 3})) << c.sheets;
    session_->Reset();
  }
}

}  // namespace
}  // namespace korval::sim
