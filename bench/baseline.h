// Times a memcpy baseline inside a benchmark, so each case can report how
// many times slower than plain copies of the same sizes it is, measured in
// the same run on the same machine.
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

// Runs the benchmark loop over `measured` and then the same number of
// `baseline` runs; sets bytes per second from `bytes_per_iteration` and the
// counter "x_memcpy" to measured time / baseline time.
template <typename Measured, typename Baseline>
void RunAgainstBaseline(benchmark::State& state, std::int64_t bytes_per_iteration, Measured measured,
                        Baseline baseline) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) measured();
  double measured_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  baseline();  // touch the baseline's memory before it is timed
  double baseline_seconds = SecondsFor(state.iterations(), baseline);
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
  state.counters["x_memcpy"] = baseline_seconds > 0 ? measured_seconds / baseline_seconds : 0;
}

// The plain loop of a baseline benchmark registered beside a case.
template <typename Baseline>
void RunBaseline(benchmark::State& state, std::int64_t bytes_per_iteration, Baseline baseline) {
  for (auto _ : state) baseline();
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
}

}  // namespace korval::bench

#endif  // KORVAL_BENCH_BASELINE_H_
