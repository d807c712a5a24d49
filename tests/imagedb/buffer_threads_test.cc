// SPDX-License-Identifier: MIT
// Real threads through ImageDB's rings and core images: exact bytes
// streamed from a writer to a reader, waiters released by a cancel or a
// stored failure from a third thread, and the first failure winning a race.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "imagedb/image_db_testing.h"
#include "platform/env.h"

namespace korval::testing {
namespace {

// The byte at stream offset `i`: not periodic in any chunk size used here.
unsigned char PatternByte(std::uint64_t i) { return static_cast<unsigned char>((i * 131) ^ (i >> 9) ^ (i >> 17)); }

void FillPattern(unsigned char* out, std::uint64_t offset, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) out[k] = PatternByte(offset + k);
}

// Index of the first byte that differs from the pattern, or -1.
long long FirstMismatch(const unsigned char* data, std::uint64_t offset, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (data[k] != PatternByte(offset + k)) return static_cast<long long>(k);
  }
  return -1;
}

class RingStreamTest : public ::testing::TestWithParam<unsigned char> {};

TEST_P(RingStreamTest, WriterAndReaderStreamExactBytesPastTheRingsEnd) {
  const unsigned char ring = GetParam();
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  constexpr std::uint64_t kTotal = 41000000;  // wraps the 30,000,000-byte ring
  constexpr std::size_t kWriteChunk = 1000003;
  constexpr std::size_t kReadChunk = 777781;

  std::thread writer([&] {
    std::vector<unsigned char> chunk(kWriteChunk);
    for (std::uint64_t offset = 0; offset < kTotal;) {
      std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kWriteChunk, kTotal - offset));
      FillPattern(chunk.data(), offset, count);
      ASSERT_EQ(db->WriteRingBuffer(ring, chunk.data(), static_cast<KULONG>(count)), 0u);
      offset += count;
    }
    ASSERT_EQ(db->SetEndWriteBuffer(ring, 1), 0u);
  });

  std::uint64_t received = 0;
  long long mismatch = -1;
  std::vector<unsigned char> chunk(kReadChunk);
  for (;;) {
    KULONG delivered = 0xFFFFFFFF;  // written only when the end came short
    ASSERT_EQ(db->ReadRingBuffer(ring, chunk.data(), kReadChunk, &delivered), 0u);
    std::size_t got = delivered == 0xFFFFFFFF ? kReadChunk : delivered;
    if (mismatch < 0) {
      long long at = FirstMismatch(chunk.data(), received, got);
      if (at >= 0) mismatch = static_cast<long long>(received) + at;
    }
    received += got;
    if (got < kReadChunk) break;
  }
  writer.join();
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(mismatch, -1);
  EXPECT_EQ(db->IsBlockOut(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rings, RingStreamTest, ::testing::Values(1, 2),
                         [](const auto& param_info) { return "Ring" + std::to_string(int{param_info.param}); });

class CoreStreamTest : public ::testing::TestWithParam<unsigned char> {};

TEST_P(CoreStreamTest, ReaderWaitsForEveryStretchTheWriterFills) {
  const unsigned char core = GetParam();
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  ASSERT_EQ(db->SetCurrentCoreImageData(core), 0u);
  CORE_IMAGE_PROPERTY property{300, 300, 1000, 3000, 0, 0, 3, 8};
  ASSERT_EQ(db->SetCoreImageProperty(property), 0u);
  constexpr KULONG kRow = 3000;
  constexpr KULONG kSize = kRow * 3000;

  std::thread writer([&] {
    std::vector<unsigned char> piece(kRow * 7);
    for (KULONG offset = 0; offset < kSize;) {
      KULONG count = std::min<KULONG>(kRow * 7, kSize - offset);
      FillPattern(piece.data(), offset, count);
      ASSERT_EQ(db->WriteCoreImageBuffer(piece.data(), offset, count), 0u);
      offset += count;
      std::this_thread::yield();
    }
  });

  // Stretches that do not line up with the writer's pieces, some reaching
  // back over bytes read before.
  std::vector<unsigned char> stretch(65537);
  long long mismatch = -1;
  for (KULONG offset = 0; offset < kSize;) {
    KULONG count = std::min<KULONG>(65537, kSize - offset);
    ASSERT_EQ(db->ReadCoreImageBuffer(stretch.data(), offset, count), 0u);
    long long at = FirstMismatch(stretch.data(), offset, count);
    if (at >= 0 && mismatch < 0) mismatch = offset + at;
    offset += count > 1000 ? count - 1000 : count;
  }
  writer.join();
  EXPECT_EQ(mismatch, -1);
  EXPECT_EQ(db->CheckCoreImageBuffer(), 0);
  EXPECT_EQ(db->IsBlockOut(), 0);
}

INSTANTIATE_TEST_SUITE_P(CoreImages, CoreStreamTest, ::testing::Values(1, 2),
                         [](const auto& param_info) { return "Core" + std::to_string(int{param_info.param}); });

// Counts each waiting thread's sleeps, and those that begin after the
// release was complete: a released waiter may finish the sleep it is in
// and begin at most one more that it had decided on before the flags were
// set.
struct WaiterProbe {
  std::atomic<int> sleeps{0};
  std::atomic<int> after_release{0};
};
thread_local WaiterProbe* t_probe = nullptr;

class ProbeEnv : public platform::EnvWrapper {
 public:
  ProbeEnv() : EnvWrapper(platform::Env::Default()) {}
  void Sleep(std::uint32_t milliseconds) override {
    if (t_probe != nullptr) {
      if (released.load()) t_probe->after_release.fetch_add(1);
      t_probe->sleeps.fetch_add(1);
    }
    EnvWrapper::Sleep(milliseconds);
  }
  std::atomic<bool> released{false};
};

void WaitUntilSleeping(const WaiterProbe& probe) {
  while (probe.sleeps.load() == 0) std::this_thread::yield();
}

struct ReleaseCase {
  const char* name;
  bool cancel;
};

class ReleaseTest : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseTest, EveryWaitingReaderAndWriterLeavesWithinOnePoll) {
  ProbeEnv env;
  platform::ScopedEnv scoped(&env);
  CallbackLog::Reset();
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  db->SetMessageBoxProc(&CallbackLog::Proc);
  CORE_IMAGE_PROPERTY property{300, 300, 100, 100, 0, 0, 1, 8};
  for (unsigned char core : {2, 1}) {
    ASSERT_EQ(db->SetCurrentCoreImageData(core), 0u);
    ASSERT_EQ(db->SetCoreImageProperty(property), 0u);
  }
  // Fill ring 2 so that its writer must wait for room.
  KULONG capacity = 0;
  ASSERT_EQ(db->GetRingBufferSize(2, &capacity), 0u);
  std::vector<unsigned char> full(capacity, 1);
  ASSERT_EQ(db->WriteRingBuffer(2, full.data(), capacity), 0u);

  enum { kRingReader, kRingWriter, kCore1Reader, kCore2Reader, kWaiters };
  WaiterProbe probes[kWaiters];
  KULONG results[kWaiters] = {};
  auto run = [&](int index, auto operation) {
    return std::thread([&, index, operation] {
      t_probe = &probes[index];
      results[index] = operation();
    });
  };
  unsigned char buffer[kWaiters][64];
  std::vector<std::thread> waiters;
  waiters.push_back(run(kRingReader, [&] { return db->ReadRingBuffer(1, buffer[0], 64, nullptr); }));
  waiters.push_back(run(kRingWriter, [&] { return db->WriteRingBuffer(2, buffer[1], 64); }));
  waiters.push_back(run(kCore1Reader, [&] { return db->ReadCoreImageBuffer(buffer[2], 100, 64); }));
  WaitUntilSleeping(probes[kCore1Reader]);
  // The first reader keeps the image it selected; the second waits in 2.
  ASSERT_EQ(db->SetCurrentCoreImageData(2), 0u);
  waiters.push_back(run(kCore2Reader, [&] { return db->ReadCoreImageBuffer(buffer[3], 0, 64); }));
  for (const WaiterProbe& probe : probes) WaitUntilSleeping(probe);

  std::thread controller([&] {
    if (GetParam().cancel) {
      db->SetCancelFlag();
    } else {
      db->SetErrorMessage(IDB_ERR_RING_WRITE_TIMEOUT);
    }
    env.released.store(true);
  });
  controller.join();
  for (std::thread& waiter : waiters) waiter.join();

  for (int i = 0; i < kWaiters; ++i) {
    EXPECT_EQ(results[i], IDB_ERR_BLOCKED) << "waiter " << i;
    EXPECT_LE(probes[i].after_release.load(), 1) << "waiter " << i;
  }
  EXPECT_EQ(db->GetErrorMessage(), GetParam().cancel ? 0u : IDB_ERR_RING_WRITE_TIMEOUT);
  EXPECT_EQ(CallbackLog::calls(), GetParam().cancel ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseTest,
                         ::testing::Values(ReleaseCase{"Cancel", true}, ReleaseCase{"StoredError", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FailureRaceTest, ManyThreadsFailingAtOnceStoreOneCodeAndCallBackOnce) {
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  constexpr int kThreads = 12;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    CallbackLog::Reset();
    db->SetMessageBoxProc(&CallbackLog::Proc);
    // Every third round a cancel joins the race; either it or one failure
    // wins, never both.
    const bool with_cancel = round % 3 == 2;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        if (with_cancel && t % 4 == 0) {
          db->SetCancelFlag();
        } else {
          db->SetErrorMessage(0x7CA00u + static_cast<KULONG>(t + 1));
        }
      });
    }
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    const KULONG stored = db->GetErrorMessage();
    const bool cancelled = db->GetCancelFlag() != 0;
    EXPECT_NE(stored != 0, cancelled) << "round " << round;
    EXPECT_EQ(CallbackLog::calls(), stored != 0 ? 1 : 0) << "round " << round;
    if (stored != 0) {
      EXPECT_EQ(CallbackLog::last_code(), stored) << "round " << round;
    }
    db->ResetErrorMessage();
  }
}

}  // namespace
}  // namespace korval::testing
