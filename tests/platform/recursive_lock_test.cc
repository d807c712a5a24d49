// SPDX-License-Identifier: MIT
#include <korval/critical_section.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CriticalSectionTest, OwnerReentersAndOthersWaitForTheLastUnlock) {
  CCriticalSection section;
  section.Lock();
  section.Lock();  // must not block the owner
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    section.Lock();
    acquired = true;
    section.Unlock();
  });
  section.Unlock();
  // Still held once: the other thread cannot have it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  section.Unlock();
  other.join();
  EXPECT_TRUE(acquired.load());
}

TEST(CriticalSectionTest, ManyThreadsCountUnderTheLock) {
  CCriticalSection section;
  long counter = 0;
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 20000; ++i) {
        section.Lock();
        ++counter;
        section.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 20000);
}

TEST(CriticalSectionTest, AssignmentLeavesBothLocksIndependent) {
  CCriticalSection a;
  CCriticalSection b;
  a.Lock();
  b = a;  // must not copy a's held state into b
  std::thread other([&] {
    b.Lock();  // would deadlock or misbehave if b had become a copy of a held lock
    b.Unlock();
  });
  other.join();
  a.Unlock();
}

}  // namespace
