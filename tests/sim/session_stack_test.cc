// SPDX-License-Identifier: MIT
// The feeder as a stack of paper, the same for every front end: the page
// count of a job (JobPages), every feeder job starting with the whole stack
// again however the last one ended (run out, cancelled after a page, pages
// scanned ahead and not delivered), a broken sheet stopping the job only
// after every page scanned before it is delivered, and a job that stops at
// its sheet limit while the stack still holds sheets saying so.
#include <gtest/gtest.h>

#include <atomic>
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
// number (the back of sheet s: 100 + s); sheet `broken` cannot be read.
class Stack : public PageSource {
 public:
  explicit Stack(std::uint32_t sheets, std::uint32_t broken = 0) : sheets_(sheets), broken_(broken) {}

  bool BeginPage(const PageRequest& request, std::string* error) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!request.back) {
      if (next_ > sheets_) {
        *error = "the feeder is empty";
        return false;
      }
      sheet_ = next_++;
    }
    if (sheet_ == broken_) {
      *error = "sheet" + std::to_string(sheet_) + ".png: the data ends early";
      return false;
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
    return next_ <= sheets_;
  }
  bool HoldsStack() const override { return true; }
  void RefillFeeder() override {
    std::lock_guard<std::mutex> hold(lock_);
    next_ = 1;
    ++refills;
  }

  std::atomic<int> refills{0};

 private:
  mutable std::mutex lock_;
  std::uint32_t sheets_;
  std::uint32_t broken_;
  std::uint32_t next_ = 1;
  std::uint32_t sheet_ = 0;
  unsigned char level_ = 0;
};

class SessionStackTest : public SharedSessionTest {
 protected:
  void TearDown() override { session_->Reset(); }

  // Starts a feeder job over `stack` the way front ends size one.
  static void Begin(Stack* stack, Source source = Source::kFeeder, std::uint32_t pages = 0) {
    ScanSettings settings = SmallGray(1, source);
    settings.pages = pages != 0 ? pages : JobPages(source, 3, stack);
    DeviceSettings page;
    std::string error;
    ASSERT_TRUE(session_->Configure(settings, &page, &error)) << error;
    ASSERT_TRUE(session_->Start(settings, page, kDefaultPagesAhead, stack));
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

TEST_F(SessionStackTest, EveryJobStartsWithTheWholeStackAgain) {
  Stack stack(4);
  Begin(&stack);
  EXPECT_EQ(Take(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(session_->WhyStopped().cause, StopCause::kFeederEmpty);
  // The stack ran out: the next job finds it whole again.
  Begin(&stack);
  EXPECT_EQ(Take(), (std::vector<int>{1, 2, 3, 4}));
  // Cancelled after page 1, with pages scanned ahead and not delivered:
  // the next job starts at sheet 1 again, not after the pages taken ahead.
  for (std::uint32_t taken : {1u, 2u}) {
    Begin(&stack);
    EXPECT_EQ(Take(taken).size(), taken);
    Session::Cancel();
    session_->Reset();
    Begin(&stack);
    EXPECT_EQ(Take(), (std::vector<int>{1, 2, 3, 4})) << "after taking " << taken;
  }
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
    Begin(&stack);
    EXPECT_EQ(Take(), (std::vector<int>{1, 2})) << "round " << round;
    const ScanStop stop = session_->WhyStopped();
    EXPECT_EQ(stop.cause, StopCause::kSourceFailed) << "round " << round;
    EXPECT_EQ(stop.message, "sheet3.png: the data ends early");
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
    // A job of three pages stands for one that reached kStackJobSheets.
    Begin(&stack, Source::kFeeder, 3);
    EXPECT_EQ(Take(), (std::vector<int>{1, 2, 3}));
    const ScanStop stop = session_->WhyStopped();
    EXPECT_EQ(stop.cause, StopCause::kComplete) << c.sheets;
    EXPECT_EQ(stop.sheet_limit, c.limit) << c.sheets;
    session_->Reset();
  }
}

}  // namespace
}  // namespace korval::sim
