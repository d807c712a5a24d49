// SPDX-License-Identifier: MIT
// CSharedSection: readers inside together, a writer alone, and a writer
// that gets in while readers keep coming.
#include <korval/shared_section.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "frame/section_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to 20 s for `condition`; false when it never held.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SharedSectionTest, ReadersAreInsideTogether) {
  CSharedSection section;
  constexpr int kReaders = 4;
  std::atomic<int> inside{0};
  std::atomic<int> saw_all{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      korval::ReadGuard hold(section);
      inside.fetch_add(1);
      // Each reader stays until it has seen every other one inside.
      if (Eventually([&] { return inside.load() == kReaders; })) saw_all.fetch_add(1);
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(saw_all.load(), kReaders);
}

TEST(SharedSectionTest, AWriterIsAloneAndReadersSeeWholeChanges) {
  CSharedSection section;
  // Two values that a writer changes together; a reader must never see
  // them differ, nor two writers be inside at once.
  long first = 0;
  long second = 0;
  std::atomic<int> writers_inside{0};
  std::atomic<int> faults{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        korval::WriteGuard hold(section);
        if (writers_inside.fetch_add(1) != 0) faults.fetch_add(1);
        ++first;
        ++second;
        writers_inside.fetch_sub(1);
      }
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        korval::ReadGuard hold(section);
        if (first != second || writers_inside.load() != 0) faults.fetch_add(1);
      }
    });
  }
  for (int w = 0; w < 3; ++w) threads[static_cast<std::size_t>(w)].join();
  done.store(true);
  for (std::size_t t = 3; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(first, 60000);
  EXPECT_EQ(second, 60000);
}

TEST(SharedSectionTest, AWriterGetsInWhileReadersKeepComing) {
  CSharedSection section;
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        korval::ReadGuard hold(section);
        reads.fetch_add(1);
      }
    });
  }
  ASSERT_TRUE(Eventually([&] { return reads.load() > 1000; }));
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      korval::WriteGuard hold(section);
      writes.fetch_add(1);
    }
  });
  EXPECT_TRUE(Eventually([&] { return writes.load() == 200; }));
  stop.store(true);
  writer.join();
  for (std::thread& reader : readers) reader.join();
}

}  // namespace
