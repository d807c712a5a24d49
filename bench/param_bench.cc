// SPDX-License-Identifier: MIT
// GetParam and SetParam of an int slot from 1 and 8 threads at once, each
// against the same number of threads reading (or writing) an int guarded
// by a std::mutex, measured in the same run. Counter "ratio": the guarded
// access's time over the parameter call's (1 = as cheap, higher is
// faster); "ns_per_call" and "mutex_ns" are the two times.
#include <korval/param_db.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr unsigned short kSlot = 7;
// Fewer calls when KORVAL_BENCH_QUICK is set (a check that it runs).
const int kCallsPerThread = std::getenv("KORVAL_BENCH_QUICK") != nullptr ? 2000 : 200000;

using Clock = std::chrono::steady_clock;

// Runs `body(thread_index)` kCallsPerThread times on each of `threads`
// threads started together; returns the nanoseconds per call.
template <typename Body>
double NanosecondsPerCall(int threads, Body body) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kCallsPerThread; ++i) body(t, i);
    });
  }
  while (ready.load() != threads) std::this_thread::yield();
  auto start = Clock::now();
  go.store(true);
  for (std::thread& worker : workers) worker.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds * 1e9 / kCallsPerThread;
}

struct Guarded {
  std::mutex mutex;
  int value = 0;
};

void BM_ParamCall(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool set = state.range(1) != 0;
  ParamDB db;
  if (db.Initialize() != 0 || db.SetParam(kSlot, 5) != 0) {
    state.SkipWithError("table not made");
    return;
  }
  Guarded guarded;
  double measured = 0, baseline = 0;
  for (auto _ : state) {
    double ns = NanosecondsPerCall(threads, [&](int t, int i) {
      if (set) {
        benchmark::DoNotOptimize(db.SetParam(kSlot, t + i));
      } else {
        int value = 0;
        benchmark::DoNotOptimize(db.GetParam(kSlot, &value));
        benchmark::DoNotOptimize(value);
      }
    });
    measured += ns;
    state.SetIterationTime(ns * kCallsPerThread * 1e-9);
    baseline += NanosecondsPerCall(threads, [&](int t, int i) {
      std::lock_guard<std::mutex> hold(guarded.mutex);
      if (set) {
        guarded.value = t + i;
      } else {
        int value = guarded.value;
        benchmark::DoNotOptimize(value);
      }
    });
  }
  state.counters["ns_per_call"] = measured / static_cast<double>(state.iterations());
  state.counters["mutex_ns"] = baseline / static_cast<double>(state.iterations());
  state.counters["ratio"] = measured > 0 ? baseline / measured : 0;
}
BENCHMARK(BM_ParamCall)
    ->ArgNames({"threads", "set"})
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
