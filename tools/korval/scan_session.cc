#include "tools/korval/scan_session.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <korval/global_memory.h>
#include <korval/image_db.h>
#include <korval/result_codes.h>

#include "tools/korval/command.h"
#include "tools/korval/file_diagnosis.h"
#include "tools/korval/page_output.h"
#include "tools/korval/test_page.h"
#include "tools/korval/wide_text.h"

namespace korval::tool {

namespace {

// Worker thread flags: each thread raises its own while it runs, and the
// controlling thread waits for all of them with WaitThreadFlag.
constexpr unsigned char kScannerFlag = 2;
constexpr unsigned char kDelivererFlag = 3;
constexpr unsigned char kCoreFlag = 4;

// The ring that carries page 1 to the core image.
constexpr unsigned char kCoreRing = 1;

class ThreadFlag {
 public:
  explicit ThreadFlag(unsigned char selector) : selector_(selector) { g_ImageDB.SetThreadFlag(selector_, 1); }
  ~ThreadFlag() { g_ImageDB.SetThreadFlag(selector_, 0); }

 private:
  unsigned char selector_;
};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

ScanSession::ScanSession(const ScanOptions& options, const DeviceSettings& device, ProgressDisplay* progress)
    : options_(options), device_(device), progress_(progress) {
  const char* tmp = std::getenv("TMPDIR");
  temp_folder_ = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string ScanSession::OutputPath(std::uint32_t page, const char* extension) const {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03u.%s", page, extension);
  return options_.out_dir + "/" + name;
}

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
  g_ImageDB.SetCancelFlag();
}

template <typename Ready>
bool ScanSession::WaitUntil(Ready ready) {
  while (!ready()) {
    if (g_ImageDB.IsBlockOut() != 0) return false;
    SleepMs(2);
  }
  return true;
}

void ScanSession::ScanPages() {
  ThreadFlag flag(kScannerFlag);
  const ModeLayout layout = LayoutOf(options_.mode);
  const KULONG storage_kind = options_.storage == Storage::kSegments ? 2 : 1;
  const int storage_flag = options_.storage == Storage::kSegments ? 1 : 0;
  std::wstring temp_folder = Widen(temp_folder_);
  std::vector<wchar_t> directory(temp_folder.begin(), temp_folder.end());
  directory.push_back(L'\0');

  for (std::uint32_t page = 1; page <= options_.pages; ++page) {
    TestPage picture(device_.width_pixels, device_.height_lines, options_.mode, page);
    KULONG rc = g_ImageDB.AllocateScanImageData(device_.width_pixels, device_.height_lines, layout.bits_per_sample,
                                                layout.samples_per_pixel, options_.orientation, options_.dpi,
                                                storage_flag, static_cast<unsigned char>(options_.delivery_mode),
                                                storage_kind, directory.data());
    if (rc != 0) break;  // stored by the library, or blocked
    g_ImageDB.SetScanImageDataDocumentType(static_cast<unsigned short>(page));

    const std::size_t line_bytes = picture.BytesPerLine();
    std::vector<unsigned char> batch(line_bytes * options_.batch_lines);
    bool stream_core = options_.core_tiff && page == 1;
    for (std::uint32_t y = 0; y < device_.height_lines && rc == 0; y += options_.batch_lines) {
      std::uint32_t count = std::min(options_.batch_lines, device_.height_lines - y);
      for (std::uint32_t i = 0; i < count; ++i) picture.RenderLine(y + i, batch.data() + i * line_bytes);
      rc = g_ImageDB.WriteScanImageData(batch.data(), y, count, static_cast<KULONG>(line_bytes));
      if (rc == 0 && stream_core) {
        rc = g_ImageDB.WriteRingBuffer(kCoreRing, batch.data(), static_cast<KULONG>(count * line_bytes));
      }
      if (rc == 0) {
        bytes_scanned_ += count * line_bytes;
        g_ImageDB.SetProcessedLineInfo(PROCESS_LINE_INFO{y + count, page});
      }
    }
    if (stream_core) g_ImageDB.SetEndWriteBuffer(kCoreRing, 1);
    if (rc != 0 || g_ImageDB.SetEnableReadXferData() != 0) break;
    ++pages_scanned_;
    progress_->Log("scanned page " + std::to_string(page));
  }
  scanner_done_ = true;
}

std::string ScanSession::WriteFailure(const char* verb, const std::string& path, const std::string& reason,
                                      int error_number) const {
  return std::string("cannot ") + verb + " " + path + ": " +
         (reason.empty() ? DiagnoseWriteFailure(path, error_number) : reason);
}

bool ScanSession::DeliverRows(std::uint32_t page, const std::string& path) {
  XFER_IMAGE_PROPERTY property{};
  if (g_ImageDB.GetXferImageProperty(&property) != 0) return false;
  PageWriter writer;
  if (!writer.Open(path, property, options_.format, options_.jpeg_quality)) {
    ToolFailure(WriteFailure("create", path, writer.error(), writer.file_error_number()));
    return false;
  }
  // In orientations 0 and 1 picture row r is scan line r, so rows can be
  // read while the page is being scanned; the others fill rows out of
  // order and are read once the page is complete.
  const bool progressive = property.Orientation <= 1;
  const std::size_t row_bytes = writer.RowBytes();
  std::vector<unsigned char> rows(row_bytes * 64);
  std::uint32_t done = 0;
  while (done < property.Height) {
    int complete = 0;
    if (g_ImageDB.IsEnableReadXferData(&complete) != 0) return false;
    std::uint32_t available = 0;
    if (complete != 0) {
      available = property.Height;
    } else if (progressive) {
      PROGRESS_INFO progress{};
      if (g_ImageDB.GetProgressInfo(&progress) != 0) return false;
      if (progress.ProcessedValue2 == page) available = std::min(progress.ProcessedValue1, property.Height);
    }
    if (available <= done) {
      if (g_ImageDB.IsBlockOut() != 0) return false;
      SleepMs(2);
      continue;
    }
    std::uint32_t count = std::min<std::uint32_t>(available - done, 64);
    if (g_ImageDB.ReadXferImageData(rows.data(), done, count, static_cast<KULONG>(row_bytes)) != 0) return false;
    if (!writer.Append(rows.data(), count)) {
      ToolFailure(WriteFailure("write", path, writer.error(), writer.file_error_number()));
      return false;
    }
    done += count;
    g_ImageDB.SetXferLineInfo(PROCESS_LINE_INFO{done, page});
  }
  if (!writer.Commit()) {
    ToolFailure(WriteFailure("write", path, writer.error(), writer.file_error_number()));
    return false;
  }
  return true;
}

bool ScanSession::DeliverOne(std::uint32_t page) {
  int valid = 0;
  // Takes the oldest queued page as the current transfer image.
  if (!WaitUntil([&] { return g_ImageDB.IsEnableGetXferProperty(&valid) == 0 && valid != 0; })) return false;
  auto complete = [] {
    int done = 0;
    return g_ImageDB.IsEnableReadXferData(&done) == 0 && done != 0;
  };

  XFER_IMAGE_PROPERTY property{};
  if (g_ImageDB.GetXferImageProperty(&property) != 0) return false;
  const std::string path =
      OutputPath(page, OutputExtension(options_.format, property.BitsPerSample, property.SamplesPerPixel));
  const bool bmp = options_.format == OutputFormat::kBmp;
  switch (options_.transfer) {
    case Transfer::kFile: {
      if (!WaitUntil(complete)) return false;
      if (!bmp) {
        // The library saves BMP only; other formats are written from the
        // rows of the complete page.
        if (!DeliverRows(page, path)) return false;
        break;
      }
      KULONG saved = g_ImageDB.SaveXferImageData(Widen(path).c_str());
      if (saved != 0) {
        // The library stored its code; the tool adds what it can find out.
        if (saved != IDB_ERR_BLOCKED) ToolFailure(WriteFailure("save", path, std::string(), 0));
        return false;
      }
      break;
    }
    case Transfer::kDib: {
      if (!WaitUntil(complete)) return false;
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
                             options_.jpeg_quality, &reason, &error_number);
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
      if (!DeliverRows(page, path) || !WaitUntil(complete)) return false;
      break;
    }
  }
  // The page is complete on disk: it is delivered, whatever closing the
  // transfer image says afterwards (after a cancel, closing fails with
  // IDB_ERR_BLOCKED although the file is whole).
  AddOutput(path);
  ++pages_delivered_;
  progress_->Log("delivered page " + std::to_string(page) + ": " + path);
  return g_ImageDB.CloseXferImageData() == 0;
}

void ScanSession::DeliverPages() {
  ThreadFlag flag(kDelivererFlag);
  for (std::uint32_t page = 1; page <= options_.pages; ++page) {
    if (!DeliverOne(page)) break;
  }
}

void ScanSession::StreamCoreImage() {
  ThreadFlag flag(kCoreFlag);
  const ModeLayout layout = LayoutOf(options_.mode);
  // 1-bit lines are widened to 8-bit grey: a core image holds whole bytes.
  const bool widen = layout.bits_per_sample == 1;
  CORE_IMAGE_PROPERTY property{};
  property.ResolutionX = property.ResolutionY = options_.dpi;
  property.Width = device_.width_pixels;
  property.Height = device_.height_lines;
  property.SamplesPerPixel = static_cast<std::uint16_t>(layout.samples_per_pixel);
  property.BitsPerSample = static_cast<std::uint16_t>(widen ? 8 : layout.bits_per_sample);
  if (g_ImageDB.SetCurrentCoreImageData(1) != 0 || g_ImageDB.SetCoreImageProperty(property) != 0) return;

  TestPage geometry(device_.width_pixels, device_.height_lines, options_.mode, 1);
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
    if (g_ImageDB.WriteCoreImageBuffer(const_cast<unsigned char*>(source), static_cast<KULONG>(y * core_line),
                                       static_cast<KULONG>(core_line)) != 0) {
      return;
    }
  }
  std::string path = options_.out_dir + "/core-page-001.tif";
  if (g_ImageDB.SaveCoreImageData(Widen(path).c_str()) != 0) return;
  AddOutput(path);
  progress_->Log("saved core image: " + path);
}

SessionResult ScanSession::Run(CancelSignal* cancel) {
  auto start = std::chrono::steady_clock::now();
  g_ImageDB.SetTotalPage(static_cast<int>(options_.pages));
  g_ImageDB.ResetProcessedLineInfo();
  g_ImageDB.ResetXferLineInfo();

  std::thread scanner(&ScanSession::ScanPages, this);
  std::thread deliverer(&ScanSession::DeliverPages, this);
  std::thread core;
  if (options_.core_tiff) core = std::thread(&ScanSession::StreamCoreImage, this);

  SessionResult result;
  // The controlling thread: watches for Ctrl-C and draws the progress until
  // every page is delivered or the image database is blocked.
  while (pages_delivered_ < options_.pages && g_ImageDB.IsBlockOut() == 0) {
    if (cancel->Wait(100)) {
      result.cancelled = true;
      g_ImageDB.SetCancelFlag();
      break;
    }
    PROGRESS_INFO info{};
    g_ImageDB.GetProgressInfo(&info);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProgressSnapshot snapshot;
    snapshot.pages_total = options_.pages;
    snapshot.pages_delivered = pages_delivered_;
    snapshot.scan_page = info.ProcessedValue2;
    snapshot.scan_lines = info.ProcessedValue1;
    snapshot.lines_per_page = device_.height_lines;
    snapshot.megabytes_per_second = seconds > 0 ? static_cast<double>(bytes_scanned_) / 1e6 / seconds : 0.0;
    progress_->Update(snapshot);
  }
  // After a cancel or a failure every worker leaves within one poll and
  // lowers its flag on the way out; waiting for the flags bounds that.
  if (result.cancelled || g_ImageDB.IsBlockOut() != 0) g_ImageDB.WaitThreadFlag(5000);
  scanner.join();
  deliverer.join();
  if (core.joinable()) core.join();
  progress_->Finish();

  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.pages_scanned = pages_scanned_;
  result.pages_delivered = pages_delivered_;
  result.bytes_scanned = bytes_scanned_;
  result.error = g_ImageDB.GetErrorMessage();
  result.cancelled = result.cancelled || (g_ImageDB.GetCancelFlag() != 0 && tool_error_.empty());
  result.tool_error = tool_error_;
  result.outputs = outputs_;
  // Pages still queued or half delivered are released.
  g_ImageDB.CloseAllXferImageData();
  return result;
}

}  // namespace korval::tool
