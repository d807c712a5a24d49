// SPDX-License-Identifier: MIT
// CoreImageData's waiting read: the 100-second bound in 30 ms polls, the
// terminate flag, buffers that change during the wait, and a reader thread
// that follows a writer thread.
#include <korval/core_image_data.h>
#include <korval/result_codes.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "case_name.h"
#include "platform/env.h"
#include "sleep_hook_env.h"
#include "test_images.h"

namespace {

using korval::platform::ScopedEnv;
using korval::testing::MakeProperty;
using korval::testing::Pattern;
using korval::testing::SleepHookEnv;

constexpr std::uint64_t kPollsToTimeOut = 3334;  // 3334 x 30 = 100020, the first above 100000

TEST(CoreImageWaitTest, ReaderTimesOutAfterTheReadBound) {
  SleepHookEnv clock;
  ScopedEnv scoped(&clock);
  CoreImageData image;
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(10, 10, 1, 8)), 0u);
  std::vector<unsigned char> bytes = Pattern(50);
  ASSERT_EQ(image.WriteBuffer(bytes.data(), 0, 50), 0u);
  std::vector<unsigned char> out(51, 0xAB);
  // Ending exactly at the write point returns at once; one byte more waits.
  EXPECT_EQ(image.ReadBuffer(out.data(), 0, 50), 0u);
  EXPECT_EQ(clock.sleep_calls(), 0u);
  std::fill(out.begin(), out.end(), 0xAB);
  EXPECT_EQ(image.ReadBuffer(out.data(), 0, 51), IDB_ERR_CORE_TIMEOUT);
  EXPECT_EQ(clock.sleep_calls(), kPollsToTimeOut);
  EXPECT_EQ(clock.slept(), kPollsToTimeOut * 30);
  EXPECT_EQ(out, std::vector<unsigned char>(51, 0xAB));  // nothing copied
}

// What happens to a waiting reader when something changes during sleep
// number `at_sleep`; the reader asks for bytes 0..80 of a 100-byte buffer
// whose first 40 bytes are written.
struct DuringWaitCase {
  const char* name;
  std::uint64_t at_sleep;
  std::function<void(CoreImageData&)> change;
  KULONG result;
};

class CoreImageDuringWaitTest : public ::testing::TestWithParam<DuringWaitCase> {};

TEST_P(CoreImageDuringWaitTest, ReaderSeesTheChangeAtTheNextPoll) {
  const DuringWaitCase& c = GetParam();
  SleepHookEnv clock;
  ScopedEnv scoped(&clock);
  CoreImageData image;
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(10, 10, 1, 8)), 0u);
  std::vector<unsigned char> bytes = Pattern(100);
  ASSERT_EQ(image.WriteBuffer(bytes.data(), 0, 40), 0u);
  clock.AtSleep(c.at_sleep, [&] { c.change(image); });
  std::vector<unsigned char> out(80, 0xAB);
  EXPECT_EQ(image.ReadBuffer(out.data(), 0, 80), c.result);
  if (c.result == IDB_ERR_CORE_TIMEOUT) {
    EXPECT_EQ(clock.sleep_calls(), kPollsToTimeOut);
  } else {
    EXPECT_EQ(clock.sleep_calls(), c.at_sleep);  // released by the very next poll
  }
  if (c.result == 0) {
    EXPECT_EQ(out, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 80));
  } else {
    EXPECT_EQ(out, std::vector<unsigned char>(80, 0xAB));
  }
}

void WriteRest(CoreImageData& image) {
  std::vector<unsigned char> bytes = Pattern(100);
  ASSERT_EQ(image.WriteBuffer(bytes.data() + 40, 40, 60), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CoreImageDuringWaitTest,
    ::testing::Values(
        DuringWaitCase{"DataArrives", 7, WriteRest, 0},
        DuringWaitCase{"DataArrivesBeforeTheLastPoll", kPollsToTimeOut - 1, WriteRest, 0},
        // Bytes written during the last sleep are not seen.
        DuringWaitCase{"DataArrivesDuringTheLastSleep", kPollsToTimeOut, WriteRest, IDB_ERR_CORE_TIMEOUT},
        DuringWaitCase{"Terminate", 5, [](CoreImageData& image) { image.SetTerminate(1); }, IDB_ERR_BLOCKED},
        // The buffer the range was checked against is gone or smaller: the
        // copy would overrun it.
        DuringWaitCase{"Free", 3, [](CoreImageData& image) { image.Free(); }, IDB_ERR_CORE_RANGE},
        DuringWaitCase{"SmallerGeometry", 3,
                       [](CoreImageData& image) {
                         ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(5, 5, 1, 8)), 0u);
                         image.SetWritePoint();
                       },
                       IDB_ERR_CORE_RANGE},
        // A larger buffer still holds the stretch; the reader waits for it
        // to be written afresh.
        DuringWaitCase{"LargerGeometryWaitsAgain", 3,
                       [](CoreImageData& image) {
                         ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(20, 10, 1, 8)), 0u);
                       },
                       IDB_ERR_CORE_TIMEOUT}),
    korval::testing::CaseName());

TEST(CoreImageWaitTest, TerminateFromAnotherThreadReleasesTheReaderWithinOnePoll) {
  // The reader's first sleep does not end until the controlling thread has
  // set the terminate flag, so the test knows the reader is waiting.
  SleepHookEnv clock;
  std::mutex mutex;
  std::condition_variable changed;
  bool asleep = false;
  bool terminated = false;
  clock.AtSleep(1, [&] {
    std::unique_lock<std::mutex> lock(mutex);
    asleep = true;
    changed.notify_all();
    changed.wait(lock, [&] { return terminated; });
  });
  ScopedEnv scoped(&clock);
  CoreImageData image;
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(10, 10, 1, 8)), 0u);
  KULONG result = 0;
  std::thread reader([&] {
    unsigned char out[10];
    result = image.ReadBuffer(out, 90, 10);
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return asleep; });
    image.SetTerminate(1);
    terminated = true;
    changed.notify_all();
  }
  reader.join();
  EXPECT_EQ(result, IDB_ERR_BLOCKED);
  EXPECT_EQ(clock.sleep_calls(), 1u);
}

TEST(CoreImageWaitTest, ReaderThreadGetsExactlyTheBytesAWriterThreadWrites) {
  // The real clock: the reader polls every 30 ms while the writer works.
  CoreImageData image;
  constexpr std::uint32_t kWidth = 333;
  constexpr std::uint32_t kHeight = 120;
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(kWidth, kHeight, 3, 16)), 0u);
  const std::size_t size = std::size_t{kWidth} * kHeight * 6;
  std::vector<unsigned char> bytes = Pattern(size, 42);
  std::vector<unsigned char> seen(size);
  std::atomic<KULONG> reader_result{0};
  std::thread reader([&] {
    // Stretches of another length than the writer's lines.
    constexpr KULONG kChunk = 7001;
    for (KULONG offset = 0; offset < size; offset += kChunk) {
      KULONG count = static_cast<KULONG>(std::min<std::size_t>(kChunk, size - offset));
      KULONG result = image.ReadBuffer(seen.data() + offset, offset, count);
      if (result != 0) {
        reader_result = result;
        return;
      }
    }
  });
  const KULONG line = kWidth * 6;
  for (KULONG offset = 0; offset < size; offset += line) {
    ASSERT_EQ(image.WriteBuffer(bytes.data() + offset, offset, line), 0u);
    if (offset % (line * 16) == 0) std::this_thread::yield();
  }
  reader.join();
  EXPECT_EQ(reader_result.load(), 0u);
  EXPECT_EQ(seen, bytes);
  EXPECT_EQ(image.CheckBuffer(), 0);
}

TEST(CoreImageWaitTest, CopiesStayInsideTheBufferWhileAnotherThreadChangesIt) {
  // One thread keeps switching the geometry between a small and a large
  // buffer (declaring each written); readers of stretches that only the
  // large one holds get the bytes or a range error, never an overrun.
  korval::testing::FakeClockEnv clock;  // a poll that finds no bytes costs no real time
  ScopedEnv scoped(&clock);
  CoreImageData image;
  ASSERT_EQ(image.SetCoreImageProperty(MakeProperty(1000, 4, 1, 8)), 0u);
  image.SetWritePoint();
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int i = 0; !stop.load(); ++i) {
      CORE_IMAGE_PROPERTY property = MakeProperty(1000, i % 2 == 0 ? 1 : 4, 1, 8);
      if (image.SetCoreImageProperty(property) != 0) return;
      image.SetWritePoint();
      image.Free();
      if (image.SetCoreImageProperty(property) != 0) return;
      image.SetWritePoint();
    }
  });
  std::vector<unsigned char> out(3000);
  int copied = 0;
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    KULONG result = image.ReadBuffer(out.data(), 1000, 3000);
    ASSERT_TRUE(result == 0 || result == IDB_ERR_CORE_RANGE) << std::hex << result;
    (result == 0 ? copied : refused)++;
  }
  stop = true;
  changer.join();
  EXPECT_EQ(copied + refused, 3000);
}

}  // namespace
