// SPDX-License-Identifier: MIT
#include "tools/korval/serve/page_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <korval/image_db.h>

namespace korval::tool {

namespace {

constexpr std::uint32_t kRowsPerRead = 64;
constexpr int kJpegQuality = 90;

}  // namespace

std::unique_ptr<ImageEncoder> MakeEncoderFor(const std::string& mime_type) {
  if (mime_type == "image/png") return MakePngEncoder();
  if (mime_type == "image/jpeg") return MakeJpegEncoder(kJpegQuality);
  if (mime_type == "image/tiff") return MakeTiffEncoder();
  return nullptr;
}

bool PageStream::BufferSink::Write(const void* bytes, std::size_t count) {
  data.append(static_cast<const char*>(bytes), count);
  return true;
}

PageStream::PageStream(std::unique_ptr<ImageEncoder> encoder, const XFER_IMAGE_PROPERTY& property,
                       std::uint32_t page, std::shared_ptr<StreamGate> gate, EndCallback on_end)
    : encoder_(std::move(encoder)),
      property_(property),
      page_(page),
      gate_(std::move(gate)),
      on_end_(std::move(on_end)) {
  row_bytes_ = (static_cast<std::size_t>(property.Width) * property.BitsPerSample * property.SamplesPerPixel + 7) / 8;
}

// A page closed in the image database counts as delivered even if the
// connection ends before the last bytes are acknowledged.
PageStream::~PageStream() { End(finished_); }

void PageStream::End(bool complete) {
  if (ended_) return;
  ended_ = true;
  if (on_end_) on_end_(complete);
}

// One step of the page: the header, the next rows the scanning thread has
// written, or the end. Runs under the gate's lock, so a revoke waits for a
// step in progress and no step follows it.
PageStream::Step PageStream::Produce() {
  std::lock_guard<std::mutex> hold(gate_->mutex);
  if (gate_->revoked) return Step::kFailed;
  if (!started_) {
    RasterFormat format;
    format.width = property_.Width;
    format.height = property_.Height;
    format.bits_per_sample = property_.BitsPerSample;
    format.channels = property_.SamplesPerPixel;
    format.dpi = property_.Resolution;
    if (!encoder_->Begin(format, &sink_)) return Step::kFailed;
    rows_.resize(row_bytes_ * kRowsPerRead);
    started_ = true;
    return Step::kProgress;
  }
  int complete = 0;
  if (g_ImageDB.IsEnableReadXferData(&complete) != 0) return Step::kFailed;
  if (rows_done_ == property_.Height) {
    if (complete == 0) return g_ImageDB.IsBlockOut() != 0 ? Step::kFailed : Step::kWait;
    if (!encoder_->Finish() || g_ImageDB.CloseXferImageData() != 0) return Step::kFailed;
    finished_ = true;
    return Step::kProgress;
  }
  // Picture row r is scan line r (the server scans unturned pages), so
  // rows can be read as soon as their lines are written.
  std::uint32_t available = 0;
  if (complete != 0) {
    available = property_.Height;
  } else {
    PROGRESS_INFO progress{};
    if (g_ImageDB.GetProgressInfo(&progress) != 0) return Step::kFailed;
    if (progress.ProcessedValue2 == page_) available = std::min(progress.ProcessedValue1, property_.Height);
  }
  if (available <= rows_done_) return g_ImageDB.IsBlockOut() != 0 ? Step::kFailed : Step::kWait;
  std::uint32_t count = std::min(available - rows_done_, kRowsPerRead);
  if (g_ImageDB.ReadXferImageData(rows_.data(), rows_done_, count, static_cast<KULONG>(row_bytes_)) != 0) {
    return Step::kFailed;
  }
  if (property_.SamplesPerPixel == 3 && property_.SwapSamples != 0) {
    // Stored blue, green, red: the encoders take red, green, blue.
    const std::size_t sample = property_.BitsPerSample / 8;
    for (std::size_t at = 0; at + 3 * sample <= row_bytes_ * count; at += 3 * sample) {
      for (std::size_t b = 0; b < sample; ++b) std::swap(rows_[at + b], rows_[at + 2 * sample + b]);
    }
  }
  if (!encoder_->AddRows(rows_.data(), count)) return Step::kFailed;
  rows_done_ += count;
  g_ImageDB.SetXferLineInfo(PROCESS_LINE_INFO{rows_done_, page_});
  return Step::kProgress;
}

long PageStream::Read(char* out, std::size_t max) {
  while (sent_ == sink_.data.size()) {
    sink_.data.clear();
    sent_ = 0;
    if (finished_) {
      End(true);
      return 0;
    }
    switch (Produce()) {
      case Step::kProgress: break;
      case Step::kWait: std::this_thread::sleep_for(std::chrono::milliseconds(2)); break;
      case Step::kFailed: End(false); return -1;
    }
  }
  std::size_t count = std::min(max, sink_.data.size() - sent_);
  std::memcpy(out, sink_.data.data() + sent_, count);
  sent_ += count;
  return static_cast<long>(count);
}

}  // namespace korval::tool
