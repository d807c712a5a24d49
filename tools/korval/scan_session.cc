// SPDX-License-Identifier: MIT
#include "tools/korval/scan_session.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <korval/global_memory.h>
#include <korval/image_db.h>
#include <korval/result_codes.h>

#include "documents/make_document_source.h"
#include "sim/page_reader.h"
#include "sim/session.h"
#include "sim/test_page.h"
#include "sim/thread_flag.h"
#include "util/wide_text.h"
#include "tools/korval/command.h"
#include "tools/korval/file_diagnosis.h"
#include "tools/korval/page_output.h"

namespace korval::tool {

using sim::ThreadFlag;
using util::Widen;

namespace {

// Worker thread flags: each thread raises its own while it runs (the
// scanning thread sim::kScanningThreadFlag), and the controlling thread
// waits for all of them with WaitThreadFlag.
constexpr unsigned char kDelivererFlag = ImageDB::kDeliveringThreadFlag;
constexpr unsigned char kCoreFlag = ImageDB::kOtherWorkerThreadFlag;

// The ring that carries page 1 to the core image.
constexpr unsigned char kCoreRing = 1;

// How far the scanner may run ahead of the files written: pages scanned or
// being scanned beyond those delivered (so memory does not grow with the
// page count when writing lags).
constexpr std::uint32_t kPagesAhead = sim::kDefaultPagesAhead;

}  // namespace

ScanSession::ScanSession(const ScanOptions& options, const DeviceSettings& device, sim::Session* scanner,
                         ProgressDisplay* progress, sim::PageSource* source)
    : options_(options), device_(device), progress_(progress), scanner_(scanner), source_(source) {}

void ScanSession::AddOutput(const std::string& path) {
  std::lock_guard<std::mutex> hold(results_mutex_);
  outputs_.push_back(path);
}

void ScanSession::ToolFailure(const std::string& message) {
  {
    std::lock_guard<std::mutex> hold(results_mutex_);
    if (tool_error_.empty()) tool_error_ = message;
  }
  // Stops the other threads the way any module's failure would.
  sim::Session::Cancel();
}

std::string ScanSession::WriteFailure(const char* verb, const std::string& path, const std::string& reason,
                                      int error_number) const {
  return std::string("cannot ") + verb + " " + path + ": " +
         (reason.empty() ? DiagnoseWriteFailure(path, error_number) : reason);
}

bool ScanSession::DeliverRows(sim::PageReader* reader, const std::string& path) {
  PageWriter writer;
  if (!writer.Open(path, reader->property(), options_.format, options_.jpeg_quality, document_.get())) {
    ToolFailure(WriteFailure("create", path, writer.error(), writer.file_error_number()));
    return false;
  }
  std::vector<unsigned char> rows(reader->RowBytes() * 64);
  for (;;) {
    std::uint32_t count = 0;
    if (!reader->ReadRows(rows.data(), 64, &count)) return false;
    if (count == 0) break;
    if (!writer.Append(rows.data(), count)) {
      ToolFailure(WriteFailure("write", path, writer.error(), writer.file_error_number()));
      return false;
    }
  }
  // Every row is read, but the page is whole only once the scanner says
  // so: a fault after its last line loses it.
  if (!scanner_->WaitPageComplete()) return false;
  if (!writer.Commit()) {
    ToolFailure(WriteFailure("write", path, writer.error(), writer.file_error_number()));
    return false;
  }
  return true;
}

bool ScanSession::DeliverOne(std::uint32_t page) {
  // Takes the oldest queued page as the current transfer image.
  sim::PageReader reader;
  if (!scanner_->NextPage(&reader)) return false;
  const XFER_IMAGE_PROPERTY& property = reader.property();
  const std::string path =
      document_ != nullptr ? document_->path()
                           : PagePath(options_, page, OutputExtension(options_.format, property.BitsPerSample,
                                                              property.SamplesPerPixel));
  const bool bmp = options_.format == OutputFormat::kBmp;
  switch (options_.transfer) {
    case Transfer::kFile: {
      if (!scanner_->WaitPageComplete()) return false;
      if (!bmp) {
        // The library saves BMP only; other formats are written from the
        // rows of the complete page.
        if (!DeliverRows(&reader, path)) return false;
        break;
      }
      KULONG saved = g_ImageDB.SaveXferImageData(Widen(path).c_str());
      if (saved != 0) {
        // The library stored its code and left the system's cause in errno.
        if (saved != IDB_ERR_BLOCKED) ToolFailure(WriteFailure("save", path, std::string(), errno));
        return false;
      }
      break;
    }
    case Transfer::kDib: {
      if (!scanner_->WaitPageComplete()) return false;
      void* handle = nullptr;
      if (g_ImageDB.GetXferImageDataDIBHandle(&handle) != 0) return false;
      const auto* bytes = static_cast<const unsigned char*>(korval_global_lock(handle));
      std::string reason;
      int error_number = 0;
      bool written = false;
      if (bytes == nullptr) {
        reason = "the DIB handle cannot be locked";
      } else if (bmp) {
        written = WriteDibAsBmp(path, bytes, korval_global_size(handle), &error_number);
      } else {
        written = WriteDibAs(path, bytes, korval_global_size(handle), property.Resolution, options_.format,
                             options_.jpeg_quality, &reason, &error_number, document_.get());
      }
      korval_global_unlock(handle);
      korval_global_free(handle);
      if (!written) {
        ToolFailure(WriteFailure("write", path, reason, error_number));
        return false;
      }
      break;
    }
    case Transfer::kMemory: {
      if (!DeliverRows(&reader, path)) return false;
      break;
    }
  }
  // The page is complete on disk: it is delivered, whatever the library
  // says afterwards (after a cancel, waiting for the scanning side to mark
  // the page complete and closing it fail with IDB_ERR_BLOCKED although
  // the file is whole).
  if (document_ == nullptr) AddOutput(path);
  NoteDeliveredSize(property);
  ++pages_delivered_;
  progress_->Log("delivered page " + std::to_string(page) + ": " +
                 (ToStandardOutput(options_) ? std::string("standard output") : path));
  // Rows read while scanning: the page is closed once the scanning side
  // has finished with it, which lets the scanner go on to the next.
  return scanner_->FinishPage();
}

void ScanSession::NoteDeliveredSize(const XFER_IMAGE_PROPERTY& property) {
  // A turned page (orientation 4 to 7) is stored with width and height
  // exchanged; the summary gives the size as scanned.
  bytes_delivered_ += static_cast<std::uint64_t>(sim::PackedRowBytes(property)) * property.Height;
  const std::uint32_t width = property.Transposed != 0 ? property.Height : property.Width;
  const std::uint32_t height = property.Transposed != 0 ? property.Width : property.Height;
  if (pages_delivered_ == 0) {
    delivered_width_ = width;
    delivered_height_ = height;
  } else if (width != delivered_width_ || height != delivered_height_) {
    delivered_sizes_vary_ = true;
  }
}

void ScanSession::CommitDocument() {
  // Like page files, the pages delivered before a cancel or a failure are
  // kept.
  if (document_->pages() == 0) {
    document_->Discard();
    return;
  }
  if (!document_->Commit()) {
    ToolFailure(WriteFailure("write", document_->path(), document_->error() == "the sink failed" ? "" : document_->error(),
                             document_->file_error_number()));
    return;
  }
  AddOutput(document_->path());
}

void ScanSession::DeliverPages() {
  ThreadFlag flag(kDelivererFlag);
  for (std::uint32_t page = 1; page <= options_.pages; ++page) {
    if (!DeliverOne(page)) break;
    controller_wake_->Wake();
  }
  if (document_ != nullptr) CommitDocument();
  delivery_ended_ = true;
  controller_wake_->Wake();
}

void ScanSession::StreamCoreImage() {
  ThreadFlag flag(kCoreFlag);
  const sim::ModeLayout layout = sim::LayoutOf(options_.mode);
  // 1-bit lines are widened to 8-bit grey: a core image holds whole bytes.
  const bool widen = layout.bits_per_sample == 1;
  CORE_IMAGE_PROPERTY property{};
  property.ResolutionX = property.ResolutionY = options_.dpi;
  property.Width = device_.width_pixels;
  property.Height = device_.height_lines;
  property.SamplesPerPixel = static_cast<std::uint16_t>(layout.samples_per_pixel);
  property.BitsPerSample = static_cast<std::uint16_t>(widen ? 8 : layout.bits_per_sample);
  if (g_ImageDB.SetCurrentCoreImageData(1) != 0 || g_ImageDB.SetCoreImageProperty(property) != 0) return;

  sim::TestPage geometry(device_.width_pixels, device_.height_lines, options_.mode, 1);
  const std::size_t line_bytes = geometry.BytesPerLine();
  const std::size_t core_line = widen ? device_.width_pixels : line_bytes;
  std::vector<unsigned char> line(line_bytes), wide(core_line);
  for (std::uint32_t y = 0; y < device_.height_lines; ++y) {
    KULONG delivered = 0;
    if (g_ImageDB.ReadRingBuffer(kCoreRing, line.data(), static_cast<KULONG>(line_bytes), &delivered) != 0) return;
    const unsigned char* source = line.data();
    if (widen) {
      for (std::uint32_t x = 0; x < device_.width_pixels; ++x) wide[x] = (line[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
      source = wide.data();
    }
    if (g_ImageDB.WriteCoreImageBuffer(source, static_cast<KULONG>(y * core_line),
                                       static_cast<KULONG>(core_line)) != 0) {
      return;
    }
  }
  std::string path = OutputFolder(options_) + "/core-page-001.tif";
  KULONG saved = g_ImageDB.SaveCoreImageData(Widen(path).c_str());
  if (saved != 0) {
    if (saved != IDB_ERR_BLOCKED) ToolFailure(WriteFailure("save", path, std::string(), errno));
    return;
  }
  AddOutput(path);
  progress_->Log("saved core image: " + path);
}

SessionResult ScanSession::Run(CancelSignal* cancel) {
  auto start = std::chrono::steady_clock::now();
  sim::ScanSettings settings = options_;
  if (options_.core_tiff) settings.core_ring = kCoreRing;
  SessionResult result;
  if (!options_.document.empty()) {
    paper_ = documents::MakeDocumentSource({options_.document}, &result.tool_error);
    if (!paper_) return result;
  }
  if (options_.format == OutputFormat::kPdf) {
    document_ = std::make_unique<PdfDocument>(options_.jpeg_quality);
    const std::string path = DocumentPath(options_);
    if (!document_->Load(&result.tool_error)) return result;
    if (!document_->Open(path)) {
      result.tool_error = WriteFailure("create", path, std::string(), document_->file_error_number());
      return result;
    }
  }
  if (!scanner_->Start(settings, device_, kPagesAhead, paper_ != nullptr ? paper_.get() : source_, [this](std::uint32_t page) {
        progress_->Log("scanned page " + std::to_string(page));
      })) {
    // The device refused the job (busy, cover open), or no thread.
    result.fault = scanner_->WhyStopped().fault;
    result.error = scanner_->WhyStopped().code;
    if (!result.fault) result.tool_error = "cannot start the scanning thread";
    scanner_->Reset();
    return result;
  }
  controller_wake_ = cancel;
  std::thread deliverer(&ScanSession::DeliverPages, this);
  std::thread core;
  if (options_.core_tiff) core = std::thread(&ScanSession::StreamCoreImage, this);

  double scanning_seconds = 0.0;
  bool scan_seen_finished = false;
  // The controlling thread: watches for Ctrl-C and draws the progress until
  // every page is delivered or the image database is blocked; the
  // delivering thread wakes it after each page, so the end is seen at once.
  while (pages_delivered_ < options_.pages && !sim::Session::Halted() && !delivery_ended_) {
    if (cancel->Wait(100)) {
      result.cancelled = true;
      sim::Session::Cancel();
      break;
    }
    sim::ScanProgress scan = scanner_->Progress();
    ProgressSnapshot snapshot;
    snapshot.pages_total = options_.pages;
    snapshot.pages_scanned = scan.pages_scanned;
    snapshot.pages_delivered = pages_delivered_;
    snapshot.scan_page = scan.page;
    snapshot.scan_lines = scan.lines;
    snapshot.lines_per_page = device_.height_lines;
    snapshot.scanning_finished = scan.finished;
    // The scanning rate, over the time scanning took (up to the first look
    // that finds it finished): it does not fall while delivery goes on.
    if (!scan_seen_finished) {
      scanning_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      scan_seen_finished = scan.finished;
    }
    snapshot.megabytes_per_second =
        scanning_seconds > 0 ? static_cast<double>(scan.bytes_scanned) / 1e6 / scanning_seconds : 0.0;
    progress_->Update(snapshot);
  }
  // After a cancel or a failure every worker leaves within one poll and
  // lowers its flag on the way out; waiting for the flags bounds that.
  if (result.cancelled || sim::Session::Halted()) g_ImageDB.WaitThreadFlag(5000);
  scanner_->Join();
  deliverer.join();
  if (core.joinable()) core.join();
  progress_->Finish();

  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sim::ScanProgress scanned = scanner_->Progress();
  result.pages_scanned = scanned.pages_scanned;
  result.pages_delivered = pages_delivered_;
  result.bytes_scanned = scanned.bytes_scanned;
  result.scan_file_error = scanned.file_error;
  const sim::ScanStop stop = scanner_->WhyStopped();
  result.error = stop.code;
  result.cancelled = result.cancelled || (stop.cause == sim::StopCause::kCancelled && tool_error_.empty());
  result.feeder_empty = stop.cause == sim::StopCause::kFeederEmpty;
  result.source_failure = stop.message;
  result.fault = stop.fault;
  result.tool_error = tool_error_;
  result.outputs = outputs_;
  result.bytes_delivered = bytes_delivered_;
  result.delivered_width = delivered_width_;
  result.delivered_height = delivered_height_;
  result.delivered_sizes_vary = delivered_sizes_vary_;
  // Pages still queued or half delivered are released.
  scanner_->Reset();
  return result;
}

}  // namespace korval::tool
