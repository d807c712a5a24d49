// SPDX-License-Identifier: MIT
// Transfer images: an A4 page at 300 dpi (2480 x 3508) written in batches of
// 64 scan lines as a scanner does, for every orientation code, pixel format
// and storage kind; the page read back whole; the DIB hand-out with its row
// reversal; 24-bit pages from 1 MiB to 1 GiB with their peak memory; and
// fresh pages (XferFresh), each from its allocation until it is complete
// and released, against write(2) of the same batches to a new unlinked
// file in the same temporary folder (opened, written, closed). The other
// cases' baseline is memcpy of the same batches into a pre-faulted page
// (see page_baseline.h).
#include <korval/global_memory.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "baseline.h"
#include "imagedb/xfer_image_data.h"
#include "page_baseline.h"
#include "util/packed_rows.h"

namespace {

using korval::bench::PageCopyBaseline;
using korval::bench::ScanSource;

constexpr KULONG kA4Width = 2480;
constexpr KULONG kA4Height = 3508;
constexpr std::uint32_t kBatch = 64;

struct Format {
  const char* name;
  KULONG bits_per_sample;
  KULONG samples_per_pixel;
  bool swap;
};

const Format kFormats[] = {
    {"bw1", 1, 1, true},     {"grey8", 8, 1, true},      {"grey16", 16, 1, true},
    {"rgb24", 8, 3, false},  {"rgb24swap", 8, 3, true},  {"rgb48swap", 16, 3, true},
};

std::size_t LineBytes(const Format& format, KULONG width) {
  return korval::util::PackedRowBytes(width, format.bits_per_sample, format.samples_per_pixel);
}

const char* StorageName(KULONG kind) { return kind == 1 ? "memory" : "segments"; }

KULONG AllocatePage(XferImageData& image, const Format& format, KULONG width, KULONG height, KULONG orientation,
                    KULONG kind) {
  KULONG result = image.Allocate(width, height, format.bits_per_sample, format.samples_per_pixel, orientation, 300,
                                 0, kind, nullptr);
  if (result == 0) image.SetSwapFlag(format.swap ? 1 : 0);
  return result;
}

// Writes every batch of `source`; samples the memory after each batch when
// `peak` is given.
bool WritePage(XferImageData& image, const ScanSource& source, korval::bench::PeakMemory* peak = nullptr) {
  for (std::uint32_t b = 0; b < source.batches(); ++b) {
    if (image.WriteLines(source.Batch(b), b * source.batch(), source.LinesIn(b),
                         static_cast<KULONG>(source.line_bytes())) != 0) {
      return false;
    }
    if (peak != nullptr) peak->Sample();
  }
  return true;
}

void WriteA4(benchmark::State& state, const Format& format, KULONG orientation, KULONG kind) {
  ScanSource source(LineBytes(format, kA4Width), kA4Height, kBatch, kA4Height);
  XferImageData image;
  if (AllocatePage(image, format, kA4Width, kA4Height, orientation, kind) != 0 || !WritePage(image, source)) {
    state.SkipWithError("transfer image not written");
    return;
  }
  PageCopyBaseline baseline(source);
  korval::bench::RunAgainstBaseline(
      state, static_cast<std::int64_t>(source.line_bytes() * source.lines()),
      [&] {
        if (!WritePage(image, source)) state.SkipWithError("write failed");
      },
      [&baseline] { baseline(); });
}

void ReadA4(benchmark::State& state, KULONG kind) {
  const Format& format = kFormats[4];
  ScanSource source(LineBytes(format, kA4Width), kA4Height, kBatch, kA4Height);
  XferImageData image;
  if (AllocatePage(image, format, kA4Width, kA4Height, 0, kind) != 0 || !WritePage(image, source)) {
    state.SkipWithError("transfer image not written");
    return;
  }
  image.SetCompleteFlag(1);
  XFER_IMAGE_PROPERTY property{};
  image.GetProperty(&property);
  std::vector<unsigned char> page(static_cast<std::size_t>(property.BytesPerLine) * property.Height, 1);
  PageCopyBaseline baseline(source);
  korval::bench::RunAgainstBaseline(
      state, static_cast<std::int64_t>(page.size()),
      [&] {
        if (image.ReadLines(page.data(), 0, property.Height, property.BytesPerLine) != 0) {
          state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(page.data());
      },
      [&baseline] { baseline(); });
}

// The hand-out of a page written in red, green, blue order: every row is
// reversed to blue, green, red first. Only the hand-out is timed.
void DibHandle(benchmark::State& state) {
  const Format& format = kFormats[3];
  ScanSource source(LineBytes(format, kA4Width), kA4Height, kBatch, kA4Height);
  PageCopyBaseline baseline(source);
  korval::bench::RunTimedAgainstBaseline(
      state, static_cast<std::int64_t>(source.line_bytes() * source.lines()),
      [&]() -> double {
        XferImageData image;
        if (AllocatePage(image, format, kA4Width, kA4Height, 0, 1) != 0 || !WritePage(image, source)) {
          state.SkipWithError("transfer image not written");
          return 0;
        }
        image.SetCompleteFlag(1);
        void* handle = nullptr;
        auto start = std::chrono::steady_clock::now();
        KULONG result = image.DetachDIB(&handle);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) state.SkipWithError("hand-out failed");
        korval_global_free(handle);
        return seconds;
      },
      [&baseline] { baseline(); });
}

// A 24-bit page of `mebibytes` with the proportions of A4. The scan lines
// come from a source of at most 16 MiB, so that the process's anonymous
// memory shows what the image itself costs.
void Scale(benchmark::State& state, std::uint32_t mebibytes, KULONG orientation, KULONG kind) {
  const Format& format = kFormats[4];
  const double pixels = static_cast<double>(mebibytes) * 1048576.0 / 3.0;
  const auto height = static_cast<KULONG>(std::sqrt(pixels * std::sqrt(2.0)));
  const auto width = static_cast<KULONG>(pixels / height);
  const std::size_t line_bytes = LineBytes(format, width);
  const auto held_lines = static_cast<std::uint32_t>(std::max<std::size_t>(kBatch, (16u << 20) / line_bytes));
  ScanSource source(line_bytes, height, kBatch, held_lines);
  korval::bench::PeakMemory peak;
  peak.Sample();
  XferImageData image;
  if (AllocatePage(image, format, width, height, orientation, kind) != 0 || !WritePage(image, source, &peak)) {
    state.SkipWithError("transfer image not written");
    return;
  }
  auto baseline = std::make_unique<PageCopyBaseline>(source);
  korval::bench::RunAgainstBaseline(
      state, static_cast<std::int64_t>(line_bytes * height),
      [&] {
        if (!WritePage(image, source)) state.SkipWithError("write failed");
      },
      [&baseline] { (*baseline)(); });
  // Resident memory once the page is complete (segments give their pages
  // back then) and the baseline's page is freed.
  baseline.reset();
  image.SetCompleteFlag(1);
  state.counters["peak_rss_anon_MiB"] = peak.peak().anonymous;
  state.counters["peak_rss_MiB"] = peak.peak().total;
  state.counters["rss_done_MiB"] = korval::bench::ReadResidentMemory().total;
}

// write(2) of the batches of `source` to a new unlinked file in the folder
// segment files go to; false when the file could not be written.
bool WriteUnlinkedFile(const ScanSource& source) {
  const char* folder = std::getenv("TMPDIR");
  int fd = ::open(folder != nullptr && folder[0] != '\0' ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::uint32_t b = 0; ok && b < source.batches(); ++b) {
    const std::size_t bytes = static_cast<std::size_t>(source.LinesIn(b)) * source.line_bytes();
    ok = ::write(fd, source.Batch(b), bytes) == static_cast<ssize_t>(bytes);
  }
  ::close(fd);
  return ok;
}

// A page of `width` x `height` pixels allocated, written, completed and
// released each iteration.
void Fresh(benchmark::State& state, const Format& format, KULONG width, KULONG height, KULONG kind) {
  const std::size_t line_bytes = LineBytes(format, width);
  const auto held_lines = static_cast<std::uint32_t>(std::max<std::size_t>(kBatch, (16u << 20) / line_bytes));
  ScanSource source(line_bytes, height, kBatch, held_lines);
  bool failed = false;
  korval::bench::RunAgainstBaseline(
      state, static_cast<std::int64_t>(line_bytes * height),
      [&] {
        XferImageData image;
        if (AllocatePage(image, format, width, height, 0, kind) != 0 || !WritePage(image, source)) failed = true;
        image.SetCompleteFlag(1);
      },
      [&] {
        if (!WriteUnlinkedFile(source)) failed = true;
      });
  if (failed) state.SkipWithError("a page or the file was not written");
}

void RegisterAll() {
  const KULONG kinds[] = {1, 2};
  for (const Format& format : kFormats) {
    for (KULONG code = 0; code < 8; ++code) {
      for (KULONG kind : kinds) {
        std::string name = std::string("XferWrite/") + format.name + "/code" + std::to_string(code) + "/" +
                           StorageName(kind);
        benchmark::RegisterBenchmark(name.c_str(), [&format, code, kind](benchmark::State& state) {
          WriteA4(state, format, code, kind);
        })->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (KULONG kind : kinds) {
    benchmark::RegisterBenchmark((std::string("XferReadPage/rgb24/") + StorageName(kind)).c_str(),
                                 [kind](benchmark::State& state) { ReadA4(state, kind); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("XferDibHandle/rgb24/reversed", DibHandle)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  struct Page {
    const char* name;
    KULONG width;
    KULONG height;
  };
  std::vector<Page> fresh_pages = {{"a4", kA4Width, kA4Height}};
  // A4 at 1200 dpi: 417 MB in colour.
  if (!korval::bench::QuickRun()) fresh_pages.push_back({"a4-1200dpi", kA4Width * 4, kA4Height * 4});
  for (const Page& page : fresh_pages) {
    for (const Format* format : {&kFormats[0], &kFormats[1], &kFormats[4]}) {
      for (KULONG kind : kinds) {
        std::string name = std::string("XferFresh/") + format->name + "/" + page.name + "/" + StorageName(kind);
        benchmark::RegisterBenchmark(name.c_str(), [format, page, kind](benchmark::State& state) {
          Fresh(state, *format, page.width, page.height, kind);
        })->Unit(benchmark::kMillisecond);
      }
    }
  }
  std::vector<std::uint32_t> sizes = {1, 32};
  if (!korval::bench::QuickRun()) {
    sizes.push_back(256);
    sizes.push_back(1024);
  }
  for (std::uint32_t mebibytes : sizes) {
    for (KULONG code : {0u, 5u}) {
      for (KULONG kind : kinds) {
        std::string name = "XferScale/rgb24swap/" + std::to_string(mebibytes) + "MiB/code" + std::to_string(code) +
                           "/" + StorageName(kind);
        benchmark::RegisterBenchmark(name.c_str(), [mebibytes, code, kind](benchmark::State& state) {
          Scale(state, mebibytes, code, kind);
        })->Unit(benchmark::kMillisecond);
      }
    }
  }
}

const bool kRegistered = (RegisterAll(), true);

}  // namespace
