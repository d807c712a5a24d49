// SPDX-License-Identifier: MIT
#include "sane_source/sane_page_source.h"

#include <chrono>
#include <cstring>

#include "sane_source/sane_conditions.h"
#include "sim/row_format.h"
#include "sim/test_page.h"

namespace korval::sane_source {

namespace {

// Longest wait for a backend's reader to reach a state in which it can be
// cancelled safely (reader_threads.h): a reader gets there within
// milliseconds, so only a backend whose reader does neither (it computes
// for ever) meets the bound, and is then cancelled as it is.
constexpr auto kReaderSettleBound = std::chrono::seconds(10);

// The frame format and depth a mode is delivered in.
bool FrameFits(sim::ScanMode mode, const SANE_Parameters& p) {
  const sim::ModeLayout layout = sim::LayoutOf(mode);
  const SANE_Frame format = layout.samples_per_pixel == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
  return p.format == format && p.depth == static_cast<SANE_Int>(layout.bits_per_sample);
}

}  // namespace

bool SanePageSource::Fail(SANE_Status status, const std::string& what, std::string* error) {
  condition_ = ConditionOf(status);
  *error = "the SANE device '" + device_->name() + "' " + what + ": " + sane_strstatus(status);
  return false;
}

bool SanePageSource::PrepareJob(const sim::ScanSettings& settings, std::string* error) {
  condition_ = sim::DeviceCondition::kNone;
  started_ = false;
  sheets_ = 0;
  mode_ = settings.mode;
  return ApplySettings(device_->handle(), *offer_, settings, error);
}

void SanePageSource::CancelFrame() {
  readers_.Settle(kReaderSettleBound);
  sane_cancel(device_->handle());
}

void SanePageSource::EndJob() {
  CancelFrame();
  started_ = false;
}

bool SanePageSource::StartFrame() const {
  if (started_) return start_status_ == SANE_STATUS_GOOD;
  readers_.BeforeStart();
  start_status_ = sane_start(device_->handle());
  readers_.AfterStart();
  started_ = true;
  return start_status_ == SANE_STATUS_GOOD;
}

bool SanePageSource::FeederHasSheet() const {
  // An empty feeder ends the job; any other failure is BeginPage's to tell.
  if (StartFrame() || start_status_ != SANE_STATUS_NO_DOCS) return true;
  if (sheets_ == 0) condition_ = sim::DeviceCondition::kNoDocuments;  // empty from the start
  return false;
}

bool SanePageSource::BeginPage(const sim::PageRequest& request, std::string* error) {
  // A platen page, or a back side, is a new frame of its own.
  if (!StartFrame()) {
    SANE_Status status = start_status_;
    started_ = false;
    if (status == SANE_STATUS_NO_DOCS && request.feeder && sheets_ > 0) {
      // Ran out in the middle of a duplex sheet: not the job's first.
      return Fail(status, "has no back side to scan", error);
    }
    return Fail(status, "cannot start", error);
  }
  started_ = false;  // the next side starts a frame of its own
  ++sheets_;
  SANE_Status status = sane_get_parameters(device_->handle(), &parameters_);
  if (status != SANE_STATUS_GOOD) return Fail(status, "gives no frame parameters", error);
  const SANE_Parameters& p = parameters_;
  std::string refusal;
  if (p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE || !p.last_frame) {
    refusal = "sends colour as three frames (three-pass); a page must come in one frame";
  } else if (p.lines < 0) {
    refusal = "sends frames of unknown length (a hand scanner); a page needs its height before it is scanned";
  } else if (p.lines == 0 || p.pixels_per_line <= 0) {
    refusal = "sends an empty frame";
  } else if (!FrameFits(mode_, p)) {
    refusal = std::string("sends a frame of another format or depth (") + std::to_string(p.depth) +
              "-bit) than mode " + sim::ModeName(mode_);
  } else if (static_cast<std::size_t>(p.bytes_per_line) <
             sim::PackedLineBytes(static_cast<std::uint32_t>(p.pixels_per_line), sim::LayoutOf(mode_))) {
    refusal = "gives fewer bytes a line than its pixels need";
  }
  if (!refusal.empty()) {
    CancelFrame();
    condition_ = sim::DeviceCondition::kNone;
    *error = "the SANE device '" + device_->name() + "' " + refusal;
    return false;
  }
  line_.assign(static_cast<std::size_t>(p.bytes_per_line), 0);
  lines_read_ = 0;
  // The first line is read before the page exists for the library: a
  // device that fails at once (a jam, an open cover) stops the scan before
  // any client is handed a page it cannot finish.
  first_line_read_ = ReadLine(error);
  if (!first_line_read_) CancelFrame();
  return first_line_read_;
}

void SanePageSource::PreparedSize(std::uint32_t* width_pixels, std::uint32_t* height_lines) const {
  *width_pixels = static_cast<std::uint32_t>(parameters_.pixels_per_line);
  *height_lines = static_cast<std::uint32_t>(parameters_.lines);
}

bool SanePageSource::ReadLine(std::string* error) {
  // A backend may stop its reader inside the read that takes the frame's
  // last bytes (the test backend does).
  const bool last = lines_read_ + 1 >= static_cast<std::uint32_t>(parameters_.lines);
  std::size_t have = 0;
  while (have < line_.size()) {
    if (last) readers_.Settle(kReaderSettleBound);
    SANE_Int got = 0;
    SANE_Status status =
        sane_read(device_->handle(), line_.data() + have, static_cast<SANE_Int>(line_.size() - have), &got);
    if (status == SANE_STATUS_EOF) {
      condition_ = sim::DeviceCondition::kIoError;
      *error = "the SANE device '" + device_->name() + "' ended the page early";
      return false;
    }
    if (status != SANE_STATUS_GOOD) return Fail(status, "stopped reading", error);
    have += static_cast<std::size_t>(got);
  }
  ++lines_read_;
  return true;
}

bool SanePageSource::ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                               std::string* error) {
  (void)first;
  const bool invert = mode_ == sim::ScanMode::kBlackWhite;  // SANE: 1 is black; the store: 1 is white
  for (std::uint32_t i = 0; i < count; ++i) {
    if (first_line_read_) {
      first_line_read_ = false;  // BeginPage has it
    } else if (!ReadLine(error)) {
      return false;
    }
    unsigned char* row = out + i * line_bytes;
    std::memcpy(row, line_.data(), line_bytes);  // bytes past the pixels (padding) are dropped
    if (invert) {
      for (std::size_t b = 0; b < line_bytes; ++b) row[b] = static_cast<unsigned char>(~row[b]);
    }
  }
  return true;
}

void SanePageSource::EndPage() {
  if (lines_read_ < static_cast<std::uint32_t>(parameters_.lines)) {
    CancelFrame();  // abandoned mid-frame: the device stops
    return;
  }
  // A frame read to its end answers EOF (where a backend stops its
  // reader); the device then waits for the next sane_start (the feeder's
  // next sheet) or sane_cancel.
  readers_.Settle(kReaderSettleBound);
  SANE_Byte rest[64];
  SANE_Int got = 0;
  (void)sane_read(device_->handle(), rest, sizeof rest, &got);
}

void SanePageSource::Abort() { CancelFrame(); }

}  // namespace korval::sane_source
