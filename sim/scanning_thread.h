// SPDX-License-Identifier: MIT
// The scanning side of the simulated scanner: a thread that renders test
// pages and writes them into g_ImageDB as a scanner module does (allocate
// the scan image, write lines in batches, report processed lines, mark the
// page readable so that it is queued for delivery).
//
// A front end starts it, takes the queued pages on its own delivering side
// (see page_reader.h), and ends it. Start, Cancel, Progress and End may be
// called from any one controlling thread; the page callback runs on the
// scanning thread.
#ifndef KORVAL_SIM_SCANNING_THREAD_H_
#define KORVAL_SIM_SCANNING_THREAD_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <korval/image_db.h>

#include "sim/page_source.h"
#include "sim/scan_settings.h"
#include "sim/sim_device.h"

namespace korval::sim {

// The worker thread flag the scanning thread raises while it runs (front
// ends choose other selectors for their own threads).
constexpr unsigned char kScanningThreadFlag = ImageDB::kScanningThreadFlag;

struct ScanProgress {
  std::uint32_t pages_scanned = 0;  // complete pages queued
  std::uint64_t bytes_scanned = 0;  // bytes of scan lines written
  std::uint32_t page = 0;           // page being scanned (from 1), 0 before the first line
  std::uint32_t lines = 0;          // its lines written
  bool finished = false;            // the thread has left (all pages, cancel or failure)
  // The operating system's cause (errno) of a failed allocation or write
  // of a page, such as ENOSPC for segment files on a full disk; 0 when the
  // library failed for a reason of its own or nothing failed.
  int file_error = 0;
  bool feeder_empty = false;        // it left because the feeder had no sheet
};

class ScanningThread {
 public:
  // Called on the scanning thread after page `page` is queued complete.
  using PageScanned = std::function<void(std::uint32_t page)>;
  // Called on the scanning thread before page `page` is started (`lines`
  // 0, `page_lines` 0: its size is not known yet) and after each batch
  // with the page's lines written so far and its own line count (which a
  // page source may choose); false ends the scan there (the gate has
  // halted the library), the page in progress unfinished.
  using PageGate = std::function<bool(std::uint32_t page, std::uint32_t lines, std::uint32_t page_lines)>;

  ScanningThread() = default;
  // Ends a running scan the way End does, after cancelling it.
  ~ScanningThread();
  ScanningThread(const ScanningThread&) = delete;
  ScanningThread& operator=(const ScanningThread&) = delete;

  // Starts a session of `settings.pages` pages of `device`'s size (both
  // checked by CheckSettings): sets the page total, resets the processed
  // and transferred line counts and starts the thread. False when a scan is
  // still running or the thread cannot be created.
  // Pages come from `source` (kept by the caller until End), or from the
  // test page when it is null. From the feeder, the source is asked for a
  // sheet before each front side; when it has none the scan ends there.
  bool Start(const ScanSettings& settings, const DeviceSettings& device, PageScanned on_page = nullptr,
             PageSource* source = nullptr, PageGate gate = nullptr);

  // Stops the session: sets the library's cancel flag, so that the
  // scanning thread and every delivering thread waiting in the library
  // leave. Not for signal handlers (the library takes locks).
  static void Cancel();

  ScanProgress Progress() const;

  // Waits for the scanning thread. Call once the delivering side has
  // stopped too.
  void Join();
  // Joins, then releases every page still queued or half delivered.
  void End();

  // Why the page source stopped the scan; empty when it did not.
  std::string SourceFailure() const;

 private:
  void ScanPages();
  void StopForSource(const std::string& reason);

  ScanSettings settings_;
  DeviceSettings device_;
  PageScanned on_page_;
  PageGate gate_;
  PageSource* source_ = nullptr;
  mutable std::mutex failure_lock_;
  std::string source_failure_;
  std::thread thread_;
  std::atomic<std::uint32_t> pages_scanned_{0};
  std::atomic<std::uint64_t> bytes_scanned_{0};
  std::atomic<bool> finished_{false};
  std::atomic<int> file_error_{0};
  std::atomic<bool> feeder_empty_{false};
};

}  // namespace korval::sim

#endif  // KORVAL_SIM_SCANNING_THREAD_H_
