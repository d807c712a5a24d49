// SPDX-License-Identifier: MIT
// The wake-ups of the waits on the simulated scanner: a waiter sleeps until
// the next announcement, never misses one made between its look and its
// sleep, still looks again after its interval, and the scanning thread
// announces every batch, every page and its end.
#include <gtest/gtest.h>

#include <korval/image_db.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sim/embedded_device.h"
#include "sim/scan_signal.h"
#include "sim/scanning_thread.h"
#include "sim/sim_device.h"
#include "sim/small_scan.h"

namespace korval::sim {
namespace {

using std::chrono::milliseconds;

// Longer than any wait here may take: a wait that ends only by its
// interval fails the test instead of passing late.
constexpr milliseconds kNever(20000);

TEST(ScanSignalTest, AnnouncementBeforeTheSleepEndsItAtOnce) {
  ScanSignal signal;
  const std::uint64_t seen = signal.Generation();
  signal.Announce();
  const auto start = std::chrono::steady_clock::now();
  signal.WaitPast(seen, kNever);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kNever / 2);
  EXPECT_EQ(signal.Generation(), seen + 1);
}

TEST(ScanSignalTest, AnnouncementWakesEveryWaiter) {
  ScanSignal signal;
  const std::uint64_t seen = signal.Generation();
  std::atomic<int> woken{0};
  std::thread first([&] {
    signal.WaitPast(seen, kNever);
    ++woken;
  });
  std::thread second([&] {
    signal.WaitPast(seen, kNever);
    ++woken;
  });
  std::this_thread::sleep_for(milliseconds(20));  // most likely asleep by now; either way they return
  signal.Announce();
  first.join();
  second.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(ScanSignalTest, WaitStillLooksAgainWhenNothingIsAnnounced) {
  // A change made without an announcement, as a module outside the
  // simulated scanner makes one, is still seen within the interval.
  std::atomic<bool> changed{false};
  std::thread changer([&] {
    std::this_thread::sleep_for(milliseconds(10));
    changed = true;
  });
  EXPECT_TRUE(WaitAnnounced([&] { return changed.load(); }, [] { return false; }, milliseconds(1)));
  changer.join();
}

TEST(ScanSignalTest, BlockedEndsTheWaitWithFalse) {
  std::atomic<bool> blocked{false};
  std::thread blocker([&] {
    std::this_thread::sleep_for(milliseconds(10));
    blocked = true;
    ScanEvents().Announce();
  });
  EXPECT_FALSE(WaitAnnounced([] { return false; }, [&] { return blocked.load(); }, kNever));
  blocker.join();
}

TEST(ScanSignalTest, ScanningThreadAnnouncesEachBatchPageAndItsEnd) {
  EmbeddedDevice embedded;
  DeviceInfo device;
  std::string error;
  ASSERT_TRUE(LoadExampleDevice(&embedded, &device, &error)) << error;
  g_ImageDB.ResetCancelFlag();
  g_ImageDB.ResetErrorMessage();
  const ScanSettings settings = SmallScan(ScanMode::kGray, 3);
  DeviceSettings page;
  ASSERT_TRUE(CheckSettings(settings, device, &page, &error)) << error;

  // The scanner waits at the start of each page until the test has seen
  // the last batch of the page before, so that every change it makes is
  // one the waits below must be woken for.
  std::atomic<std::uint32_t> allowed{1};
  ScanningThread scanner;
  ASSERT_TRUE(scanner.Start(settings, page, nullptr, nullptr, [&](std::uint32_t number, std::uint32_t lines, std::uint32_t) {
    while (lines == 0 && number > allowed.load()) std::this_thread::yield();
    return true;
  }));
  std::uint32_t pages_seen = 0;
  for (;;) {
    const std::uint64_t seen = ScanEvents().Generation();
    const ScanProgress progress = scanner.Progress();
    if (progress.finished) break;
    if (progress.pages_scanned > pages_seen) {
      pages_seen = progress.pages_scanned;
      allowed = pages_seen + 1;
      continue;
    }
    ScanEvents().WaitPast(seen, kNever);
    ASSERT_NE(ScanEvents().Generation(), seen) << "a wait ended by its interval, not by the scanner";
  }
  scanner.End();
  EXPECT_EQ(scanner.Progress().pages_scanned, 3u);
}

}  // namespace
}  // namespace korval::sim
