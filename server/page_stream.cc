// SPDX-License-Identifier: MIT
#include "server/page_stream.h"

#include "sim/row_format.h"

#include <algorithm>
#include <cstring>

#include "encoders/xfer_raster.h"

namespace korval::server {

namespace {

constexpr std::uint32_t kRowsPerRead = 64;
constexpr int kJpegQuality = 90;

}  // namespace

std::unique_ptr<encoders::ImageEncoder> MakeEncoderFor(const std::string& mime_type) {
  if (mime_type == "image/png") return encoders::MakePngEncoder();
  if (mime_type == "image/jpeg") return encoders::MakeJpegEncoder(kJpegQuality);
  if (mime_type == "image/tiff") return encoders::MakeTiffEncoder();
  return nullptr;
}

bool PageStream::BufferSink::Write(const void* bytes, std::size_t count) {
  data.append(static_cast<const char*>(bytes), count);
  return true;
}

PageStream::PageStream(std::unique_ptr<encoders::ImageEncoder> encoder, const sim::PageReader& reader,
                       sim::Session* session, std::shared_ptr<StreamGate> gate, EndCallback on_end)
    : encoder_(std::move(encoder)),
      reader_(reader),
      session_(session),
      property_(reader.property()),
      gate_(std::move(gate)),
      on_end_(std::move(on_end)) {}

// A page closed in the image database counts as delivered even if the
// connection ends before the last bytes are acknowledged.
PageStream::~PageStream() { End(finished_); }

void PageStream::End(bool complete) {
  if (ended_) return;
  ended_ = true;
  if (on_end_) on_end_(complete);
}

// One step of the page: the header, the next rows the scanning thread has
// written (waiting for them), or the end. Runs under the gate's lock, so a
// revoke waits for a step in progress (a wait ends within one poll once the
// job is cancelled) and no step follows it.
bool PageStream::Produce() {
  std::lock_guard<std::mutex> hold(gate_->mutex);
  if (gate_->revoked) return false;
  if (!started_) {
    if (!encoder_->Begin(encoders::RasterOf(property_), &sink_)) return false;
    rows_.resize(reader_.RowBytes() * kRowsPerRead);
    started_ = true;
    return true;
  }
  if (reader_.AllRead()) {
    if (!encoder_->Finish() || !session_->FinishPage()) return false;
    finished_ = true;
    return true;
  }
  std::uint32_t count = 0;
  if (!reader_.ReadRows(rows_.data(), kRowsPerRead, &count)) return false;
  if (!sim::StoredBlueGreenRed(property_)) return encoder_->AddRows(rows_.data(), count);
  // Stored blue, green, red: the encoders take red, green, blue.
  converted_.resize(rows_.size());
  sim::ToRedGreenBlue(property_, rows_.data(), converted_.data(), count);
  return encoder_->AddRows(converted_.data(), count);
}

long PageStream::Read(char* out, std::size_t max) {
  if (sent_ == sink_.data.size()) {
    sink_.data.clear();
    sent_ = 0;
    if (finished_) {
      End(true);
      return 0;
    }
    if (!Produce()) {
      End(false);
      return -1;
    }
    // One step a call: an encoder that holds its output back (deflate
    // keeps a whole page of flat rows) would otherwise keep the
    // connection's thread for the whole page, and the connections it also
    // serves, a DELETE of this job among them, would wait as long.
    if (sink_.data.empty()) return kNotYet;
  }
  std::size_t count = std::min(max, sink_.data.size() - sent_);
  std::memcpy(out, sink_.data.data() + sent_, count);
  sent_ += count;
  return static_cast<long>(count);
}

}  // namespace korval::server
