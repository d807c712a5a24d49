// SPDX-License-Identifier: MIT
// What the page benchmarks share: the memcpy baseline of a page written in
// batches, the process's memory figures, and the quick switch that keeps a
// run short (CI runs every benchmark once with KORVAL_BENCH_QUICK=1).
#ifndef KORVAL_BENCH_PAGE_BASELINE_H_
#define KORVAL_BENCH_PAGE_BASELINE_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korval::bench {

// Whether KORVAL_BENCH_QUICK is set (and not "0"): large cases are left out.
inline bool QuickRun() {
  const char* quick = std::getenv("KORVAL_BENCH_QUICK");
  return quick != nullptr && quick[0] != '\0' && std::strcmp(quick, "0") != 0;
}

// Scan lines as a scanner delivers them: `lines` lines of `line_bytes`
// bytes, the source of batch b at source(b). The source holds at most
// `held_lines` lines and batches cycle through it, so a large page does not
// need a page-sized source.
class ScanSource {
 public:
  ScanSource(std::size_t line_bytes, std::uint32_t lines, std::uint32_t batch, std::uint32_t held_lines)
      : line_bytes_(line_bytes), lines_(lines), batch_(batch) {
    held_batches_ = std::max<std::uint32_t>(1, (std::min(held_lines, lines) + batch - 1) / batch);
    bytes_.resize(line_bytes * batch * held_batches_);
    std::uint32_t state = 0x12345u;
    for (auto& byte : bytes_) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<unsigned char>(state >> 23);
    }
  }
  std::size_t line_bytes() const { return line_bytes_; }
  std::uint32_t lines() const { return lines_; }
  std::uint32_t batch() const { return batch_; }
  std::uint32_t batches() const { return (lines_ + batch_ - 1) / batch_; }
  // Lines in batch `b` (the last may be short).
  std::uint32_t LinesIn(std::uint32_t b) const { return std::min(batch_, lines_ - b * batch_); }
  const unsigned char* Batch(std::uint32_t b) const {
    return bytes_.data() + static_cast<std::size_t>(b % held_batches_) * batch_ * line_bytes_;
  }

 private:
  std::size_t line_bytes_;
  std::uint32_t lines_;
  std::uint32_t batch_;
  std::uint32_t held_batches_ = 1;
  std::vector<unsigned char> bytes_;
};

// The baseline: memcpy of the same batches into a pre-faulted page.
class PageCopyBaseline {
 public:
  explicit PageCopyBaseline(const ScanSource& source)
      : source_(source), page_(source.line_bytes() * source.lines(), 1) {}
  void operator()() {
    for (std::uint32_t b = 0; b < source_.batches(); ++b) {
      std::memcpy(page_.data() + static_cast<std::size_t>(b) * source_.batch() * source_.line_bytes(),
                  source_.Batch(b), source_.LinesIn(b) * source_.line_bytes());
    }
    benchmark::DoNotOptimize(page_.data());
    benchmark::ClobberMemory();
  }

 private:
  const ScanSource& source_;
  std::vector<unsigned char> page_;
};

// Resident memory of this process from /proc/self/status, in MiB.
struct ResidentMemory {
  double anonymous = 0;  // RssAnon
  double total = 0;      // VmRSS
};

inline ResidentMemory ReadResidentMemory() {
  ResidentMemory memory;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return memory;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "RssAnon: %llu kB", &kib) == 1) memory.anonymous = kib / 1024.0;
    if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) memory.total = kib / 1024.0;
  }
  std::fclose(status);
  return memory;
}

// The highest figures seen by Sample().
class PeakMemory {
 public:
  void Sample() {
    ResidentMemory now = ReadResidentMemory();
    peak_.anonymous = std::max(peak_.anonymous, now.anonymous);
    peak_.total = std::max(peak_.total, now.total);
  }
  const ResidentMemory& peak() const { return peak_; }

 private:
  ResidentMemory peak_;
};

}  // namespace korval::bench

#endif  // KORVAL_BENCH_PAGE_BASELINE_H_
