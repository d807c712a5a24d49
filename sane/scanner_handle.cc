// SPDX-License-Identifier: MIT
#include "sane/scanner_handle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "sane/status_map.h"
#include "sim/row_format.h"

namespace korval::sane {

namespace {

// Rows read from the library in one go at most.
constexpr std::uint32_t kRowsPerRead = 64;

}  // namespace

ScannerHandle::ScannerHandle(sim::Session* session, std::unique_ptr<sim::PageSource> paper)
    : session_(session), options_(session->device()), paper_(std::move(paper)), watch_([this] { OnCancel(); }) {
  options_.SetPaper(paper_.get());
}

ScannerHandle::~ScannerHandle() { EndSession(); }

void ScannerHandle::OnCancel() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!session_active_) return;
  session_cancelled_ = true;
  sim::Session::Cancel();
}

bool ScannerHandle::CancelledSinceStart() { return watch_.Requests() != requests_at_start_; }

bool ScannerHandle::SessionCancelled() {
  std::lock_guard<std::mutex> hold(mutex_);
  return session_cancelled_;
}

SANE_Status ScannerHandle::BeginSession() {
  settings_ = options_.Settings();
  session_feeder_ = options_.FromFeeder();
  sim::DeviceSettings page;
  std::string error;
  if (!session_->Configure(settings_, &page, &error)) {
    std::fprintf(stderr, "[korval] %s\n", error.c_str());
    return SANE_STATUS_INVAL;
  }
  // Start clears whatever the last scan left: no cancel, no stored failure.
  if (!session_->Start(settings_, page, sim::kDefaultPagesAhead, paper_.get())) {
    // The device refused the job (busy, cover open), or no thread started.
    const sim::ScanStop stop = session_->WhyStopped();
    session_->Reset();
    return stop.code != 0 ? StatusOf(stop.code) : SANE_STATUS_NO_MEM;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  session_active_ = true;
  session_cancelled_ = false;
  return SANE_STATUS_GOOD;
}

void ScannerHandle::EndSession() {
  bool active;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    active = session_active_;
    session_active_ = false;
    session_cancelled_ = false;
  }
  // The select watch reads the session: it stops first. Then the reset
  // stops a scanning thread that still has pages to write and releases
  // pages still queued or half read.
  ready_.Stop();
  if (active) session_->Reset();
  pages_taken_ = 0;
  started_ = false;
  page_done_ = false;
  page_stopped_ = false;
  offset_ = filled_ = 0;
}

SANE_Status ScannerHandle::Start() {
  // A cancel asked for before this start ends the session it was meant for.
  requests_at_start_ = watch_.Requests();
  watch_.WaitHandled();
  if (session_active_) {
    const bool cancelled = SessionCancelled();
    const bool feeder = session_feeder_;
    const bool unfinished_page = started_ && !page_done_;
    const bool feeder_empty = pages_taken_ >= settings_.pages;
    if (cancelled || !feeder || unfinished_page || feeder_empty) {
      if (feeder_empty && session_->WhyStopped().sheet_limit) {
        std::fprintf(stderr, "[korval] the batch took its limit of %u sheets; the next batch goes on with the stack\n",
                     static_cast<unsigned>(sim::kStackJobSheets));
      }
      EndSession();
      if (feeder && feeder_empty && !cancelled && !unfinished_page) return SANE_STATUS_NO_DOCS;
    }
  }
  if (!session_active_) {
    SANE_Status status = BeginSession();
    if (status != SANE_STATUS_GOOD) return status;
  }
  ready_.Stop();
  started_ = false;
  page_done_ = false;
  page_stopped_ = false;
  non_blocking_ = false;
  offset_ = filled_ = 0;
  if (!session_->NextPage(&reader_)) {
    SANE_Status status = StatusOfStoppedScan(session_->WhyStopped());
    EndSession();
    return status;
  }
  ++pages_taken_;
  const XFER_IMAGE_PROPERTY& property = reader_.property();
  parameters_ = SANE_Parameters{};
  parameters_.format = property.SamplesPerPixel == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
  parameters_.last_frame = SANE_TRUE;
  parameters_.depth = static_cast<SANE_Int>(property.BitsPerSample);
  parameters_.pixels_per_line = static_cast<SANE_Int>(property.Width);
  parameters_.lines = static_cast<SANE_Int>(property.Height);
  parameters_.bytes_per_line = static_cast<SANE_Int>(reader_.RowBytes());
  started_ = true;
  if (CancelledSinceStart()) return EndPage(SANE_STATUS_CANCELLED);
  if (select_wanted_) ready_.Watch(session_, pages_taken_, property.Height, property.Orientation <= 1);
  return SANE_STATUS_GOOD;
}

bool ScannerHandle::Scanning() {
  // sane_cancel ends the frame and the batch at once, even before the
  // watching thread has acted on it.
  if (!started_ || CancelledSinceStart() || page_stopped_) return false;
  if (Reading()) return true;
  return session_active_ && session_feeder_ && pages_taken_ < settings_.pages && !SessionCancelled();
}

SANE_Status ScannerHandle::ControlOption(SANE_Int index, SANE_Action action, void* value, SANE_Int* info) {
  if (info != nullptr) *info = 0;
  if (action != SANE_ACTION_GET_VALUE && Scanning()) return SANE_STATUS_DEVICE_BUSY;
  return options_.Control(index, action, value, info);
}

SANE_Status ScannerHandle::GetParameters(SANE_Parameters* parameters) {
  if (parameters == nullptr) return SANE_STATUS_INVAL;
  // A cancelled page is over for the front end: the next start follows
  // the options.
  *parameters = Reading() && !CancelledSinceStart() ? parameters_ : options_.Estimate();
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerHandle::EndPage(SANE_Status status) {
  if (status == SANE_STATUS_EOF) {
    page_done_ = true;
  } else {
    page_stopped_ = true;
  }
  ready_.Consumed(reader_.RowsRead(), true);
  return status;
}

SANE_Status ScannerHandle::FinishPage() {
  // Every row is read; the page is closed once the scanner has let it go.
  if (!session_->FinishPage()) return EndPage(StatusOfStoppedScan(session_->WhyStopped()));
  return EndPage(SANE_STATUS_EOF);
}

SANE_Status ScannerHandle::FillBuffer(SANE_Byte* data, SANE_Int max_length, SANE_Int* length) {
  const std::size_t row_bytes = reader_.RowBytes();
  if (row_bytes == 0) return FinishPage();
  std::uint32_t wanted = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(static_cast<std::size_t>(max_length) / row_bytes, 1, kRowsPerRead));
  // Whole rows that fit the caller's buffer go straight into it; a buffer
  // shorter than a row gets its bytes from rows_, one row at a time.
  const bool direct = static_cast<std::size_t>(max_length) >= row_bytes;
  if (!direct) rows_.resize(row_bytes * wanted);
  unsigned char* destination = direct ? data : rows_.data();
  // SANE's layout: 1 is black in lineart, 16-bit samples in host order.
  const sim::RowFormat format{true, sim::SampleOrder::kHost};
  const bool convert = sim::RowsNeedConversion(reader_.property(), format);
  if (convert) raw_.resize(row_bytes * wanted);
  std::uint32_t count = 0;
  if (!reader_.ReadRows(convert ? raw_.data() : destination, wanted, &count, !non_blocking_)) {
    return EndPage(StatusOfStoppedScan(session_->WhyStopped()));
  }
  if (count == 0 && !reader_.AllRead()) return SANE_STATUS_GOOD;  // non-blocking: nothing yet
  ready_.Consumed(reader_.RowsRead(), false);
  if (count == 0) return FinishPage();
  if (convert) sim::ConvertRows(reader_.property(), format, raw_.data(), destination, count);
  offset_ = 0;
  filled_ = direct ? 0 : row_bytes * count;
  if (direct) *length = static_cast<SANE_Int>(row_bytes * count);
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerHandle::Read(SANE_Byte* data, SANE_Int max_length, SANE_Int* length) {
  if (length != nullptr) *length = 0;
  if (data == nullptr || length == nullptr || max_length < 0) return SANE_STATUS_INVAL;
  if (!started_) return SANE_STATUS_INVAL;
  if (CancelledSinceStart()) return page_stopped_ ? SANE_STATUS_CANCELLED : EndPage(SANE_STATUS_CANCELLED);
  if (offset_ == filled_) {
    if (page_done_) return SANE_STATUS_EOF;
    if (page_stopped_) return SANE_STATUS_CANCELLED;
    if (max_length == 0) return SANE_STATUS_GOOD;
    SANE_Status status = FillBuffer(data, max_length, length);
    if (status != SANE_STATUS_GOOD || *length != 0) return status;
    if (offset_ == filled_) return SANE_STATUS_GOOD;  // non-blocking: no row yet
  }
  std::size_t count = std::min(filled_ - offset_, static_cast<std::size_t>(max_length));
  std::memcpy(data, rows_.data() + offset_, count);
  offset_ += count;
  *length = static_cast<SANE_Int>(count);
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerHandle::SetIoMode(SANE_Bool non_blocking) {
  if (!Reading()) return SANE_STATUS_INVAL;
  non_blocking_ = non_blocking == SANE_TRUE;
  return SANE_STATUS_GOOD;
}

SANE_Status ScannerHandle::GetSelectFd(SANE_Int* fd) {
  if (fd == nullptr || !Reading() || !ready_.ok()) return SANE_STATUS_INVAL;
  if (!select_wanted_) {
    select_wanted_ = true;
    ready_.Watch(session_, pages_taken_, reader_.property().Height, reader_.property().Orientation <= 1);
    ready_.Consumed(reader_.RowsRead(), false);
  }
  *fd = ready_.fd();
  return SANE_STATUS_GOOD;
}

}  // namespace korval::sane
