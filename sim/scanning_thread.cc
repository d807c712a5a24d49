// SPDX-License-Identifier: MIT
#include "sim/scanning_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include "sim/scan_signal.h"
#include "sim/thread_flag.h"
#include "util/temp_folder.h"
#include "util/wide_text.h"

namespace korval::sim {

namespace {

struct FreeBlock {
  void operator()(unsigned char* block) const { std::free(block); }
};

}  // namespace

// Runs one scan on a worker thread: Start resets the progress state and launches ScanPages, which
// reads each side from the page source in batches, writes them into g_ImageDB and queues the
// finished page. Progress combines atomics with the library's line counters while that runs.
// Cancel only raises a flag and does not wait, so the destructor cancels first and then lets End
// join; joining alone would sit through the remaining pages.
ScanningThread::~ScanningThread() {
  if (thread_.joinable()) {
    Cancel();
    End();
  }
}

bool ScanningThread::Start(const ScanSettings& settings, const DeviceSettings& device, PageScanned on_page,
                           PageSource* source, PageGate gate) {
  // A thread that has finished but was not joined is still joinable, so Join or End must come
  // before the next Start.
  if (thread_.joinable()) return false;
  // Everything up to the launch is set while no thread exists, because ScanPages reads the
  // settings, source and gate without a lock.
  settings_ = settings;
  source_ = source;
  {
    std::lock_guard<std::mutex> hold(failure_lock_);
    source_failure_.clear();
  }
  device_ = device;
  on_page_ = std::move(on_page);
  gate_ = std::move(gate);
  pages_scanned_ = 0;
  feeder_empty_ = false;
  bytes_scanned_ = 0;
  finished_ = false;
  file_error_ = 0;
  g_ImageDB.SetTotalPage(static_cast<int>(settings_.pages));
  g_ImageDB.ResetProcessedLineInfo();
  g_ImageDB.ResetXferLineInfo();
  try {
    thread_ = std::thread(&ScanningThread::ScanPages, this);
  } catch (const std::system_error&) {
    // No thread will run to set this, so it is set here for whoever polls Progress.
    finished_ = true;
    return false;
  }
  return true;
}

void ScanningThread::Cancel() {
  g_ImageDB.SetCancelFlag();
  ScanEvents().Announce();
}

ScanProgress ScanningThread::Progress() const {
  ScanProgress progress;
  PROGRESS_INFO info{};
  g_ImageDB.GetProgressInfo(&info);
  progress.pages_scanned = pages_scanned_;
  progress.bytes_scanned = bytes_scanned_;
  progress.page = info.ProcessedValue2;
  progress.lines = info.ProcessedValue1;
  progress.finished = finished_;
  progress.file_error = file_error_;
  progress.feeder_empty = feeder_empty_;
  return progress;
}

void ScanningThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void ScanningThread::End() {
  Join();
  // Pages are released only after the join, when ScanPages can no longer queue another.
  g_ImageDB.CloseAllXferImageData();
}

std::string ScanningThread::SourceFailure() const {
  std::lock_guard<std::mutex> hold(failure_lock_);
  return source_failure_;
}

// A page source that cannot go on ends the scan as a cancel does, so every
// thread waiting in the library leaves; the reason stays for the front end.
void ScanningThread::StopForSource(const std::string& reason) {
  // A source stopped by the scan's own cancel has no failure to tell.
  if (g_ImageDB.GetCancelFlag() != 0) return;
  {
    std::lock_guard<std::mutex> hold(failure_lock_);
    // An empty reason gets a text of its own, since an empty string from SourceFailure means the
    // source did not fail.
    source_failure_ = reason.empty() ? "the page source failed" : reason;
  }
  Cancel();
}

void ScanningThread::ScanPages() {
  ThreadFlag flag(kScanningThreadFlag);
  const ModeLayout layout = LayoutOf(settings_.mode);
  const KULONG storage_kind = settings_.storage == Storage::kSegments ? 2 : 1;
  const int storage_flag = settings_.storage == Storage::kSegments ? 1 : 0;
  std::wstring temp_folder = util::Widen(settings_.temp_folder.empty() ? util::TemporaryFolder() : settings_.temp_folder);
  std::vector<wchar_t> directory(temp_folder.begin(), temp_folder.end());
  directory.push_back(L'\0');
  const bool use_ring = settings_.core_ring >= 0 && settings_.core_ring <= 255;
  const auto ring = static_cast<unsigned char>(use_ring ? settings_.core_ring : 0);

  std::unique_ptr<PageSource> test_page;
  PageSource* source = source_;
  if (source == nullptr) {
    test_page = MakeTestPageSource();
    source = test_page.get();
  }

  const bool feeder = FromFeeder(settings_.source);
  const bool duplex = settings_.source == Source::kDuplex;
  if (std::string error; !source->PrepareJob(settings_, &error)) {
    StopForSource(error);
    source->EndJob();
    finished_ = true;
    ScanEvents().Announce();
    return;
  }
  for (std::uint32_t page = 1; page <= settings_.pages; ++page) {
    // The one place before each page: the delivery bound waits here.
    if (gate_ && !gate_(page, 0, 0)) break;
    PageRequest request;
    request.page = page;
    request.sheet = duplex ? (page + 1) / 2 : page;
    request.back = duplex && page % 2 == 0;
    request.feeder = feeder;
    request.width_pixels = device_.width_pixels;
    request.height_lines = device_.height_lines;
    request.dpi = settings_.dpi;
    request.mode = settings_.mode;
    request.left_mm = settings_.left_mm;
    request.top_mm = settings_.top_mm;
    if (feeder && !request.back && !source->FeederHasSheet()) {
      feeder_empty_ = true;
      break;
    }
    // The source prepares the side first: it may decide the side's size.
    std::string error;
    if (!source->BeginPage(request, &error)) {
      StopForSource(error);
      break;
    }
    std::uint32_t width = device_.width_pixels;
    std::uint32_t height = device_.height_lines;
    source->PreparedSize(&width, &height);
    KULONG rc = g_ImageDB.AllocateScanImageData(width, height, layout.bits_per_sample, layout.samples_per_pixel,
                                                settings_.orientation, settings_.dpi, storage_flag,
                                                static_cast<unsigned char>(settings_.delivery_mode), storage_kind,
                                                directory.data());
    if (rc != 0) {  // stored by the library, or blocked
      file_error_ = errno;
      source->EndPage();
      break;
    }
    g_ImageDB.SetScanImageDataDocumentType(static_cast<unsigned short>(page));
    ScanEvents().Announce();  // the page may be readable from its first row

    const std::size_t line_bytes = PackedLineBytes(width, layout);
    // Zeroed, as the source may leave bytes of a line alone, but without
    // writing the zeros: a block this large comes fresh from the system,
    // zero already, and calloc knows it (a vector's zero fill faulted in
    // every page of it once more on the way to the page's first row).
    std::unique_ptr<unsigned char, FreeBlock> batch(
        static_cast<unsigned char*>(std::calloc(line_bytes, settings_.batch_lines)));
    if (!batch) {
      StopForSource("no memory for a batch of scan lines");
      source->EndPage();
      break;
    }
    bool stream_core = use_ring && page == 1;
    // The one place per batch of lines: each batch is read from the source,
    // written into the page and reported.
    for (std::uint32_t y = 0; y < height && rc == 0; y += settings_.batch_lines) {
      std::uint32_t count = std::min(settings_.batch_lines, height - y);
      if (!source->ReadLines(y, count, line_bytes, batch.get(), &error)) {
        StopForSource(error);
        rc = IDB_ERR_BLOCKED;
        break;
      }
      rc = g_ImageDB.WriteScanImageData(batch.get(), y, count, static_cast<KULONG>(line_bytes));
      if (rc != 0) file_error_ = errno;
      if (rc == 0 && stream_core) {
        rc = g_ImageDB.WriteRingBuffer(ring, batch.get(), static_cast<KULONG>(count * line_bytes));
      }
      if (rc == 0) {
        bytes_scanned_ += count * line_bytes;
        g_ImageDB.SetProcessedLineInfo(PROCESS_LINE_INFO{y + count, page});
        ScanEvents().Announce();
        // The page's first rows are readable: a delivering thread woken on
        // this core runs now rather than when this thread's time slice
        // ends (milliseconds later, most of a page on one core).
        if (y == 0) std::this_thread::yield();
        // The one place after each batch: pacing and faults inside a page.
        if (gate_ && !gate_(page, y + count, height)) rc = IDB_ERR_BLOCKED;
      }
    }
    source->EndPage();
    if (stream_core) g_ImageDB.SetEndWriteBuffer(ring, 1);
    if (rc != 0 || g_ImageDB.SetEnableReadXferData() != 0) break;
    ++pages_scanned_;
    ScanEvents().Announce();
    if (on_page_) on_page_(page);
  }
  source->EndJob();
  finished_ = true;
  ScanEvents().Announce();
}

}  // namespace korval::sim
