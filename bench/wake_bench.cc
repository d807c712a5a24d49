// SPDX-License-Identifier: MIT
// Waiting calls between threads, with the early wake (early_wake:1) and,
// as the baseline in the same run, with plain polls (early_wake:0: an Env
// wrapper, which waits by sleeping out each interval).
//
// BM_RingStream: 1 GiB in 64 KiB chunks through a ring from a writer
// thread to a reader thread, pinned to two cores, default waits. Counter
// "ratio": one thread copying the same chunks in and out of a ring-sized
// block with memcpy, over the stream's time (1 = as fast).
// BM_CoreImageFollow: a reader thread reading an A4 16-bit RGB core image
// line by line behind its writer; "reader_lag_ms" is how long after the
// writer's last line the reader is done ("read_alone_ms": the same reads of
// the complete image, no writer).
// BM_WakeLatency: how late a waiting call resumes after the change it
// waits for (median and worst of the rounds, in microseconds): room in a
// full queue, delivery when memory is short, WaitThreadFlag.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <korval/core_image_data.h>
#include <korval/image_db.h>
#include <korval/ring.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/env.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace platform = korval::platform;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Polls only: wraps the default Env, so waits sleep out whole intervals.
class PollingEnv : public platform::EnvWrapper {
 public:
  PollingEnv() : EnvWrapper(platform::Env::Default()) {}
};

// Installs the polling Env for early_wake:0.
class WaitMode {
 public:
  explicit WaitMode(bool early_wake) : scoped_(early_wake ? platform::Env::Default() : &polling_) {}

 private:
  PollingEnv polling_;
  platform::ScopedEnv scoped_;
};

// The first two processors this process may run on (or none).
// The two cores the stream's threads are pinned to: KORVAL_BENCH_CORES
// ("A,B", which scripts/bench sets, since it pins the process to one core)
// or the first two this process may run on.
std::vector<int> TwoCores() {
  std::vector<int> cores;
  if (const char* named = std::getenv("KORVAL_BENCH_CORES")) {
    int first = -1, second = -1;
    if (std::sscanf(named, "%d,%d", &first, &second) == 2 && first >= 0 && second >= 0 && first != second &&
        first < CPU_SETSIZE && second < CPU_SETSIZE) {
      return {first, second};
    }
  }
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
  }
  return cores;
}

// False when the thread could not be pinned (a core outside the cpuset).
bool PinTo(std::thread& thread, int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return pthread_setaffinity_np(thread.native_handle(), sizeof set, &set) == 0;
}

// KORVAL_BENCH_QUICK set: small cases, a check that everything runs.
const bool kQuick = std::getenv("KORVAL_BENCH_QUICK") != nullptr;

constexpr std::size_t kChunk = 64 << 10;
const std::size_t kStreamBytes = kQuick ? std::size_t{64} << 20 : std::size_t{1} << 30;

void BM_RingStream(benchmark::State& state) {
  WaitMode mode(state.range(0) != 0);
  const std::vector<int> cores = TwoCores();
  CRing ring;
  if (ring.Open() != 0 || cores.size() < 2) {
    state.SkipWithError("no ring, or fewer than two cores (name two with KORVAL_BENCH_CORES=A,B)");
    return;
  }
  KULONG capacity = 0;
  ring.GetBufferSize(&capacity);
  std::vector<unsigned char> source(kChunk, 0x5A);
  std::vector<unsigned char> destination(kChunk);
  std::vector<unsigned char> block(capacity);
  double streamed = 0;
  double copied = 0;
  bool unpinned = false;
  for (auto _ : state) {
    std::atomic<bool> failed{false};
    auto start = Clock::now();
    std::thread writer([&] {
      for (std::size_t done = 0; done < kStreamBytes; done += kChunk) {
        if (ring.Write(source.data(), kChunk) != 0) failed.store(true);
      }
    });
    std::thread reader([&] {
      for (std::size_t done = 0; done < kStreamBytes; done += kChunk) {
        if (ring.Read(destination.data(), kChunk, nullptr) != 0) failed.store(true);
      }
    });
    if (!PinTo(writer, cores[0]) || !PinTo(reader, cores[1])) unpinned = true;
    writer.join();
    reader.join();
    double seconds = Seconds(Clock::now() - start);
    if (failed.load()) state.SkipWithError("ring transfer failed");
    state.SetIterationTime(seconds);
    streamed += seconds;
    // One thread: the same chunks in and out of a ring-sized block.
    start = Clock::now();
    std::size_t offset = 0;
    for (std::size_t done = 0; done < kStreamBytes; done += kChunk) {
      if (offset + kChunk > block.size()) offset = 0;
      std::memcpy(block.data() + offset, source.data(), kChunk);
      std::memcpy(destination.data(), block.data() + offset, kChunk);
      benchmark::DoNotOptimize(destination.data());
      benchmark::ClobberMemory();
      offset += kChunk;
    }
    copied += Seconds(Clock::now() - start);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kStreamBytes));
  state.counters["ratio"] = streamed > 0 ? copied / streamed : 0;
  // 1 when both threads ran on the two cores named.
  state.counters["pinned"] = unpinned ? 0 : 1;
}
BENCHMARK(BM_RingStream)->ArgName("early_wake")->Arg(1)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CoreImageFollow(benchmark::State& state) {
  WaitMode mode(state.range(0) != 0);
  CORE_IMAGE_PROPERTY property{};
  property.ResolutionX = property.ResolutionY = 300;
  property.Width = 2480;
  property.Height = 3508;
  property.SamplesPerPixel = 3;
  property.BitsPerSample = 16;
  const KULONG line = property.Width * 6;
  CoreImageData image;
  if (image.SetCoreImageProperty(property) != 0) {
    state.SkipWithError("core image not allocated");
    return;
  }
  std::vector<unsigned char> in(line, 0x33);
  std::vector<unsigned char> out(line);
  const std::vector<int> cores = TwoCores();
  double lag = 0;
  double alone = 0;
  for (auto _ : state) {
    image.ResetWritePoint();
    Clock::time_point written;
    auto start = Clock::now();
    std::thread writer([&] {
      for (KULONG y = 0; y < property.Height; ++y) image.WriteBuffer(in.data(), y * line, line);
      written = Clock::now();
    });
    if (cores.size() == 2) PinTo(writer, cores[0]);
    for (KULONG y = 0; y < property.Height; ++y) image.ReadBuffer(out.data(), y * line, line);
    auto read = Clock::now();
    writer.join();
    state.SetIterationTime(Seconds(read - start));
    lag += std::max(0.0, Seconds(read - written));
    // The reader's copies alone, the image being complete.
    start = Clock::now();
    for (KULONG y = 0; y < property.Height; ++y) image.ReadBuffer(out.data(), y * line, line);
    alone += Seconds(Clock::now() - start);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{line} * property.Height);
  state.counters["reader_lag_ms"] = lag * 1000 / static_cast<double>(state.iterations());
  state.counters["read_alone_ms"] = alone * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CoreImageFollow)
    ->ArgName("early_wake")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

constexpr KULONG kNoStorage = 3;
constexpr KULONG kMemory = 1;
const int kRounds = kQuick ? 2 : 20;

// Refuses blocks of a large page while `refuse` is set; waits through the
// default Env (early wake) or by sleeping (polls).
class RefusingEnv : public platform::EnvWrapper {
 public:
  explicit RefusingEnv(bool early_wake) : EnvWrapper(platform::Env::Default()), early_wake_(early_wake) {}
  void* Allocate(std::size_t bytes) override {
    return refuse.load() && bytes >= 150000 ? nullptr : EnvWrapper::Allocate(bytes);
  }
  bool WaitForWake(platform::WakeEvent* event, std::uint64_t seen, std::uint64_t* left_us) override {
    return early_wake_ ? platform::Env::Default()->WaitForWake(event, seen, left_us)
                       : platform::Env::WaitForWake(event, seen, left_us);
  }
  std::atomic<bool> refuse{false};

 private:
  bool early_wake_;
};

enum class WaitKind { kQueueRoom, kDelivery, kThreadFlag };

// One round: `arm` makes the waiting thread's next call wait, `release`
// makes the change; returns microseconds from the change to the return.
void BM_WakeLatency(benchmark::State& state) {
  const auto kind = static_cast<WaitKind>(state.range(0));
  const bool early_wake = state.range(1) != 0;
  RefusingEnv env(early_wake);
  platform::ScopedEnv scoped(&env);
  auto db = std::make_unique<ImageDB>();
  if (db->Initialize() != 0) {
    state.SkipWithError("no image database");
    return;
  }
  db->ResetPageInfo();
  const int queued = kind == WaitKind::kQueueRoom ? static_cast<int>(ImageDB::kQueueSlots) : 1;
  if (kind != WaitKind::kThreadFlag) {
    for (int i = 0; i < queued; ++i) {
      db->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kNoStorage, nullptr);
      db->SetEnableReadXferData();
    }
  }
  std::vector<double> latencies;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::atomic<bool> waiting{false};
      std::atomic<Clock::rep> returned{0};
      std::thread waiter([&] {
        waiting.store(true);
        switch (kind) {
          case WaitKind::kQueueRoom:
            db->AllocateScanImageData(2, 2, 8, 1, 0, 300, 0, 1, kNoStorage, nullptr);
            break;
          case WaitKind::kDelivery:
            db->AllocateScanImageData(300, 200, 8, 3, 0, 300, 0, 0, kMemory, nullptr);
            break;
          case WaitKind::kThreadFlag:
            db->SetThreadFlag(2, 1);
            db->WaitThreadFlag(100000);
            break;
        }
        returned.store(Clock::now().time_since_epoch().count());
      });
      if (kind == WaitKind::kDelivery) env.refuse.store(true);
      while (!waiting.load()) std::this_thread::yield();
      // Let the waiter get into its wait, at a different point of its
      // poll interval in each round.
      std::this_thread::sleep_for(std::chrono::microseconds(3000 + 1700 * round));
      Clock::time_point changed;
      if (kind == WaitKind::kThreadFlag) {
        changed = Clock::now();
        db->SetThreadFlag(2, 0);
      } else {
        env.refuse.store(false);
        changed = Clock::now();
        db->SetXferImageFromDataQueue();
        db->CloseXferImageData();
      }
      waiter.join();
      latencies.push_back(
          std::chrono::duration<double, std::micro>(Clock::duration(returned.load()) - changed.time_since_epoch())
              .count());
      // Put the queue back as it was: the new page completed and queued.
      if (kind != WaitKind::kThreadFlag) db->SetEnableReadXferData();
    }
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
  state.counters["worst_us"] = latencies.back();
}
BENCHMARK(BM_WakeLatency)
    ->ArgNames({"kind", "early_wake"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
