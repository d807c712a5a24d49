// SPDX-License-Identifier: MIT
// Ring throughput: one thread writes a chunk and reads it back, so every
// byte is copied in and out once and no side ever waits. The baseline does
// the same two copies with memcpy through a block of the ring's size.
#include <korval/ring.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "baseline.h"

namespace {

constexpr std::size_t kRingBytes = 30000000;

struct Buffers {
  explicit Buffers(std::size_t chunk) : source(chunk, 0x5A), destination(chunk) {}
  std::vector<unsigned char> source;
  std::vector<unsigned char> destination;
};

// Two copies through a ring-sized block, moving on like the ring does.
class MemcpyRing {
 public:
  explicit MemcpyRing(std::size_t chunk) : block_(kRingBytes), buffers_(chunk) {}
  void operator()() {
    std::size_t chunk = buffers_.source.size();
    if (offset_ + chunk > block_.size()) offset_ = 0;
    std::memcpy(block_.data() + offset_, buffers_.source.data(), chunk);
    std::memcpy(buffers_.destination.data(), block_.data() + offset_, chunk);
    benchmark::DoNotOptimize(buffers_.destination.data());
    benchmark::ClobberMemory();
    offset_ += chunk;
  }

 private:
  std::vector<unsigned char> block_;
  Buffers buffers_;
  std::size_t offset_ = 0;
};

void BM_RingWriteRead(benchmark::State& state) {
  const auto chunk = static_cast<KULONG>(state.range(0));
  CRing ring;
  if (ring.Open() != 0) {
    state.SkipWithError("ring storage not allocated");
    return;
  }
  Buffers buffers(chunk);
  MemcpyRing baseline(chunk);
  korval::bench::RunAgainstBaseline(
      state, chunk,
      [&] {
        if (ring.Write(buffers.source.data(), chunk) != 0 || ring.Read(buffers.destination.data(), chunk, nullptr) != 0) {
          state.SkipWithError("ring transfer failed");
        }
        benchmark::DoNotOptimize(buffers.destination.data());
      },
      baseline);
}

void BM_MemcpyRingBaseline(benchmark::State& state) {
  MemcpyRing baseline(static_cast<std::size_t>(state.range(0)));
  korval::bench::RunBaseline(state, state.range(0), baseline);
}

BENCHMARK(BM_RingWriteRead)->RangeMultiplier(8)->Range(4 << 10, 4 << 20);
BENCHMARK(BM_MemcpyRingBaseline)->RangeMultiplier(8)->Range(4 << 10, 4 << 20);

}  // namespace
