// SPDX-License-Identifier: MIT
// Times a memcpy baseline inside a benchmark, so each case can report how
// fast it is against plain copies of the same sizes, measured in the same
// run on the same machine.
//
// The convention every benchmark in this folder follows (scripts/bench
// tabulates it): a case reports the counter "ratio", its speed as a
// fraction of its baseline's (baseline time / case time: 1 is memcpy
// speed, higher is faster), and "x_memcpy", the inverse. Counters named
// "peak_..._MiB" are memory figures and are printed beside the ratio.
#ifndef KORVAL_BENCH_BASELINE_H_
#define KORVAL_BENCH_BASELINE_H_

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace korval::bench {

// Seconds that `body` takes for `iterations` runs.
template <typename Body>
double SecondsFor(std::int64_t iterations, Body body) {
  auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < iterations; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sets "ratio" and "x_memcpy" from the two times of the same work.
inline void SetRatio(benchmark::State& state, double measured_seconds, double baseline_seconds) {
  state.counters["ratio"] = measured_seconds > 0 ? baseline_seconds / measured_seconds : 0;
  state.counters["x_memcpy"] = baseline_seconds > 0 ? measured_seconds / baseline_seconds : 0;
}

// Runs the benchmark loop over `measured` and then the same number of
// `baseline` runs; sets bytes per second from `bytes_per_iteration` and the
// counters "ratio" (baseline time / measured time) and "x_memcpy" (its
// inverse).
template <typename Measured, typename Baseline>
void RunAgainstBaseline(benchmark::State& state, std::int64_t bytes_per_iteration, Measured measured,
                        Baseline baseline) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) measured();
  double measured_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  baseline();  // touch the baseline's memory before it is timed
  double baseline_seconds = SecondsFor(state.iterations(), baseline);
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
  SetRatio(state, measured_seconds, baseline_seconds);
}

// Like RunAgainstBaseline for cases that time only part of each iteration:
// `measured` returns the seconds of its timed part.
template <typename Measured, typename Baseline>
void RunTimedAgainstBaseline(benchmark::State& state, std::int64_t bytes_per_iteration, Measured measured,
                             Baseline baseline) {
  double measured_seconds = 0;
  for (auto _ : state) {
    double seconds = measured();
    state.SetIterationTime(seconds);
    measured_seconds += seconds;
  }
  baseline();
  double baseline_seconds = SecondsFor(state.iterations(), baseline);
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
  SetRatio(state, measured_seconds, baseline_seconds);
}

// The plain loop of a baseline benchmark registered beside a case.
template <typename Baseline>
void RunBaseline(benchmark::State& state, std::int64_t bytes_per_iteration, Baseline baseline) {
  for (auto _ : state) baseline();
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
}

}  // namespace korval::bench

#endif  // KORVAL_BENCH_BASELINE_H_
