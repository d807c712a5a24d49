// SPDX-License-Identifier: MIT
// The page encoders of `korval scan` and `korval serve` on an A4 page at
// 300 dpi from the test page (colour, grey, line art), each against the PNM
// write of the same rows into memory, which is a header and a copy: the
// ratio says how many PNM pages could be written in the time of one page
// in the format. Counter out_KiB: the encoded size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "baseline.h"
#include "encoders/image_encoder.h"
#include "sim/test_page.h"

namespace {

using korval::encoders::ByteSink;
using korval::encoders::ImageEncoder;
using korval::encoders::RasterFormat;
using korval::sim::ScanMode;

constexpr std::uint32_t kWidth = 2480;
constexpr std::uint32_t kHeight = 3508;
// Rows handed over per call, as korval scan's default batch.
constexpr std::uint32_t kBatch = 64;

// Counts what it is given; with `keep`, copies it into one buffer as a file
// in memory would.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(bool keep) : keep_(keep) {}
  bool Write(const void* bytes, std::size_t count) override {
    if (keep_) {
      if (bytes_.size() < size_ + count) bytes_.resize(size_ + count);
      std::memcpy(bytes_.data() + size_, bytes, count);
    }
    size_ += count;
    return true;
  }
  void Rewind() { size_ = 0; }
  std::size_t size() const { return size_; }

 private:
  bool keep_;
  std::vector<unsigned char> bytes_;
  std::size_t size_ = 0;
};

struct Page {
  RasterFormat format;
  std::vector<unsigned char> rows;
};

Page RenderPage(ScanMode mode) {
  korval::sim::TestPage page(kWidth, kHeight, mode, 1);
  Page result;
  const korval::sim::ModeLayout layout = korval::sim::LayoutOf(mode);
  result.format.width = kWidth;
  result.format.height = kHeight;
  result.format.bits_per_sample = layout.bits_per_sample;
  result.format.channels = layout.samples_per_pixel;
  result.format.dpi = 300;
  const std::size_t row_bytes = page.BytesPerLine();
  result.rows.resize(row_bytes * kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) page.RenderLine(y, result.rows.data() + y * row_bytes);
  return result;
}

// Encodes the whole page; the encoded size.
std::size_t Encode(ImageEncoder* encoder, const Page& page, MemorySink* sink) {
  sink->Rewind();
  const std::size_t row_bytes = korval::encoders::RasterRowBytes(page.format);
  bool ok = encoder->Begin(page.format, sink);
  for (std::uint32_t y = 0; ok && y < page.format.height; y += kBatch) {
    const std::uint32_t count = page.format.height - y < kBatch ? page.format.height - y : kBatch;
    ok = encoder->AddRows(page.rows.data() + y * row_bytes, count);
  }
  ok = ok && encoder->Finish();
  return ok ? sink->size() : 0;
}

std::unique_ptr<ImageEncoder> MakeEncoder(const std::string& name) {
  if (name == "png") return korval::encoders::MakePngEncoder();
  if (name == "jpeg") return korval::encoders::MakeJpegEncoder(90);
  if (name == "tiff") return korval::encoders::MakeTiffEncoder();
  return korval::encoders::MakePnmEncoder();
}

void BM_Encode(benchmark::State& state, const std::string& name, ScanMode mode) {
  const Page page = RenderPage(mode);
  MemorySink counted(false);
  MemorySink kept(true);
  std::size_t size = 0;
  korval::bench::RunAgainstBaseline(
      state, static_cast<std::int64_t>(page.rows.size()),
      [&] {
        auto encoder = MakeEncoder(name);
        size = Encode(encoder.get(), page, &counted);
        if (size == 0) state.SkipWithError(encoder->error().c_str());
      },
      [&] {
        auto encoder = korval::encoders::MakePnmEncoder();
        benchmark::DoNotOptimize(Encode(encoder.get(), page, &kept));
      });
  state.counters["out_KiB"] = static_cast<double>(size) / 1024.0;
}

BENCHMARK_CAPTURE(BM_Encode, png/rgb24, std::string("png"), ScanMode::kColor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, png/grey8, std::string("png"), ScanMode::kGray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, png/grey16, std::string("png"), ScanMode::kGray16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, png/bw1, std::string("png"), ScanMode::kBlackWhite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, jpeg/rgb24, std::string("jpeg"), ScanMode::kColor)->Unit(benchmark::kMillisecond);

}  // namespace
