// SPDX-License-Identifier: MIT
// One scan's whole life on the library, the same for every front end: open
// a device file, check settings into a page geometry, start the scanning
// thread with a bound on how far it may run ahead of delivery, hand out each
// page as a row reader, finish it, cancel, say why the scan stopped, and
// tear everything down in one sequence.
//
// Front ends translate their own options into ScanSettings and the pages
// into their protocol; every wait on the library happens here and in the
// row reader (page_reader.h).
//
// Thread rule: Open, Configure, Start, NextPage, FinishPage and Reset come
// from one controlling thread at a time (a front end that delivers pages on
// another thread hands over between calls). Cancel, Halted, Progress,
// PagesDelivered and WhyStopped may be called from any thread.
#ifndef KORVAL_SIM_SESSION_H_
#define KORVAL_SIM_SESSION_H_

#include <atomic>
#include <cstdint>
#include <string>

#include <korval/types.h>

#include "sim/page_reader.h"
#include "sim/page_source.h"
#include "sim/scan_settings.h"
#include "sim/scanning_thread.h"
#include "sim/sim_device.h"

namespace korval::sim {

// Why a scan stopped handing out pages.
enum class StopCause {
  kNone,          // still running, or not started
  kComplete,      // every page of the job was delivered
  kFeederEmpty,   // the feeder ran out of sheets before the job's page count
  kCancelled,     // the library's cancel flag was raised
  kFailed,        // the library stored a result code
  kSourceFailed,  // the page source could not produce a side
};

struct ScanStop {
  StopCause cause = StopCause::kNone;
  KULONG code = 0;      // the stored result code (kFailed)
  std::string message;  // the page source's reason (kSourceFailed)
};

// The scanner's default bound: it may have this many pages scanned or
// being scanned beyond those delivered, so a long job holds that many
// pages in memory whatever its page count.
constexpr std::uint32_t kDefaultPagesAhead = 2;

class Session {
 public:
  Session() = default;
  // Reset.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Initialises the library's databases and loads `device_file` (an .ipm
  // file, absolute path). False with `*error` set.
  bool Open(const std::string& device_file, std::string* error);
  // Initialises the library's databases for a device that describes
  // itself (a real scanner read through its driver's options): scans are
  // then checked against `device`'s capabilities, and its pages come from
  // the page source given to Start. False with `*error` set.
  bool OpenDescribed(const DeviceInfo& device, std::string* error);
  const DeviceInfo& device() const { return device_; }

  // Checks `settings` against the loaded device through its capabilities
  // and gives the page geometry. False with a message naming the device's
  // own values.
  bool Configure(const ScanSettings& settings, DeviceSettings* page, std::string* error) const;

  // Resets whatever a previous scan left, then starts scanning
  // `settings.pages` pages of `page`'s size (from Configure). The scanner
  // starts page p only once at least p - `pages_ahead` pages are delivered
  // (0: no bound). Pages come from `source` (kept by the caller until
  // Reset), or from the test page when it is null; `on_page` runs on the
  // scanning thread after each page is queued. False when the thread
  // cannot start.
  bool Start(const ScanSettings& settings, const DeviceSettings& page, std::uint32_t pages_ahead,
             PageSource* source = nullptr, ScanningThread::PageScanned on_page = nullptr);

  // Whether the next page is queued, without waiting; when it is, it
  // becomes the current transfer image.
  bool NextPageReady();
  // Waits for the next page and opens `reader` on it. False when the scan
  // has stopped instead (see WhyStopped).
  bool NextPage(PageReader* reader);
  // Waits until the current page is completely scanned (for hand-outs
  // that take the page whole). False when the scan stopped first.
  bool WaitPageComplete();
  // The current page is delivered: waits until the scanner has let it go,
  // closes it and counts it. False when the scan stopped first.
  bool FinishPage();

  // Stops the scan: raises the library's cancel flag, which ends the
  // scanning thread and every wait. Not for signal handlers.
  static void Cancel();
  // Whether the library is blocked (a cancel or a stored failure).
  static bool Halted();

  ScanProgress Progress() const { return scanner_.Progress(); }
  std::uint32_t PagesDelivered() const { return delivered_; }
  // Why the scan stopped, kNone while it may still hand out a page.
  ScanStop WhyStopped() const;

  // Waits for the scanning thread (after a cancel or the last page) without
  // clearing anything, so that WhyStopped still tells.
  void Join();
  // The one teardown: cancels a running scan, joins the scanning thread,
  // releases every page still queued or half delivered and the scan
  // image, and clears the cancel flag and the stored failure, so the next
  // scan starts clean.
  void Reset();

 private:
  // Before page `page` on the scanning thread: waits while the scanner is
  // as far ahead of delivery as it may be. False when the scan halted.
  bool MayScanPage(std::uint32_t page) const;
  // No page is queued and none will be.
  bool ScannerDone() const;

  DeviceInfo device_;
  ScanningThread scanner_;
  std::uint32_t pages_ = 0;
  std::uint32_t pages_ahead_ = 0;
  bool started_ = false;
  std::atomic<std::uint32_t> taken_{0};  // pages opened by NextPage
  std::atomic<std::uint32_t> delivered_{0};
};

}  // namespace korval::sim

#endif  // KORVAL_SIM_SESSION_H_
