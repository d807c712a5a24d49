// SPDX-License-Identifier: MIT
#include "sim/scanning_thread.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include <korval/image_db.h>

#include "util/temp_folder.h"
#include "sim/thread_flag.h"
#include "util/wide_text.h"

namespace korval::sim {

ScanningThread::~ScanningThread() {
  if (thread_.joinable()) {
    Cancel();
    End();
  }
}

bool ScanningThread::Start(const ScanSettings& settings, const DeviceSettings& device, PageScanned on_page) {
  if (thread_.joinable()) return false;
  settings_ = settings;
  device_ = device;
  on_page_ = std::move(on_page);
  pages_scanned_ = 0;
  bytes_scanned_ = 0;
  finished_ = false;
  g_ImageDB.SetTotalPage(static_cast<int>(settings_.pages));
  g_ImageDB.ResetProcessedLineInfo();
  g_ImageDB.ResetXferLineInfo();
  try {
    thread_ = std::thread(&ScanningThread::ScanPages, this);
  } catch (const std::system_error&) {
    finished_ = true;
    return false;
  }
  return true;
}

void ScanningThread::Cancel() { g_ImageDB.SetCancelFlag(); }

ScanProgress ScanningThread::Progress() const {
  ScanProgress progress;
  PROGRESS_INFO info{};
  g_ImageDB.GetProgressInfo(&info);
  progress.pages_scanned = pages_scanned_;
  progress.bytes_scanned = bytes_scanned_;
  progress.page = info.ProcessedValue2;
  progress.lines = info.ProcessedValue1;
  progress.finished = finished_;
  return progress;
}

void ScanningThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void ScanningThread::End() {
  Join();
  g_ImageDB.CloseAllXferImageData();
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

  for (std::uint32_t page = 1; page <= settings_.pages; ++page) {
    TestPage picture(device_.width_pixels, device_.height_lines, settings_.mode, page);
    KULONG rc = g_ImageDB.AllocateScanImageData(device_.width_pixels, device_.height_lines, layout.bits_per_sample,
                                                layout.samples_per_pixel, settings_.orientation, settings_.dpi,
                                                storage_flag, static_cast<unsigned char>(settings_.delivery_mode),
                                                storage_kind, directory.data());
    if (rc != 0) break;  // stored by the library, or blocked
    g_ImageDB.SetScanImageDataDocumentType(static_cast<unsigned short>(page));

    const std::size_t line_bytes = picture.BytesPerLine();
    std::vector<unsigned char> batch(line_bytes * settings_.batch_lines);
    // Each class of line rendered once for this page, then copied.
    std::vector<std::vector<unsigned char>> rendered(TestPage::kLineClasses);
    bool stream_core = use_ring && page == 1;
    for (std::uint32_t y = 0; y < device_.height_lines && rc == 0; y += settings_.batch_lines) {
      std::uint32_t count = std::min(settings_.batch_lines, device_.height_lines - y);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::vector<unsigned char>& line = rendered[picture.LineClass(y + i)];
        if (line.empty()) {
          line.resize(line_bytes);
          picture.RenderLine(y + i, line.data());
        }
        std::memcpy(batch.data() + i * line_bytes, line.data(), line_bytes);
      }
      rc = g_ImageDB.WriteScanImageData(batch.data(), y, count, static_cast<KULONG>(line_bytes));
      if (rc == 0 && stream_core) {
        rc = g_ImageDB.WriteRingBuffer(ring, batch.data(), static_cast<KULONG>(count * line_bytes));
      }
      if (rc == 0) {
        bytes_scanned_ += count * line_bytes;
        g_ImageDB.SetProcessedLineInfo(PROCESS_LINE_INFO{y + count, page});
      }
    }
    if (stream_core) g_ImageDB.SetEndWriteBuffer(ring, 1);
    if (rc != 0 || g_ImageDB.SetEnableReadXferData() != 0) break;
    ++pages_scanned_;
    if (on_page_) on_page_(page);
  }
  finished_ = true;
}

}  // namespace korval::sim
