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
// PagesDelivered, WhyStopped, Scanning and conditions() may be called from
// any thread.
//
// The device behaves as hardware does when told to (device_conditions.h,
// pacing.h): a paced scan sleeps per batch; a fault stops the scan once
// the pages scanned before it are delivered, holding its result code in
// the library's error gate (cancel pressed on the device raises the cancel
// flag), the page in progress lost; a job the device refuses (busy, cover
// open) does not start. A side the page source cannot produce (a broken
// document) stops the scan the same way: the pages before it are handed
// out first. The next Start works again.
#ifndef KORVAL_SIM_SESSION_H_
#define KORVAL_SIM_SESSION_H_

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <korval/types.h>

#include "sim/device_conditions.h"
#include "sim/fault_schedule.h"
#include "sim/pacing.h"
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
  // The device condition that stopped the scan or refused the job (a
  // fault, the open cover, busy), when one did.
  std::optional<FaultKind> fault;
  // A feeder job over a stack of the source's own took its page count
  // (kStackJobSheets) while the stack still held sheets (kComplete): the
  // next job goes on with them.
  bool sheet_limit = false;
};

// The page count of a job of `sheets` sheets from `source`: one page from
// the platen or the film unit, one a sheet from the feeder, front and back
// in duplex. A feeder job over a page source that holds its own stack (the
// user's documents) takes sheets until the stack is empty instead, at most
// kStackJobSheets. Every front end sizes its jobs here.
std::uint32_t JobPages(Source source, std::uint32_t sheets, const PageSource* paper);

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
  // `settings.pages` pages of `page`'s size (from Configure). A feeder job
  // over a source that holds a stack goes on where the last one stopped
  // (see Reset); once a job has ended with the stack empty, the next finds
  // it whole again, as a user puts the pile back before pressing scan (a
  // job that took the last sheet but was cancelled leaves the feeder empty
  // for the next, which ends at once with kFeederEmpty). The scanner
  // starts page p only once at least p - `pages_ahead` pages are delivered
  // (0: no bound). Pages come from `source` (kept by the caller until
  // Reset), or from the test page when it is null; `on_page` runs on the
  // scanning thread after each page is queued. False when the thread
  // cannot start, or when the device refuses the job (WhyStopped then
  // gives the stored code and the condition).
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

  // How the scans that start from now on are paced (off by default);
  // from the controlling thread while no scan runs.
  void SetPacing(const Pacing& pacing) { pacing_ = pacing; }
  // The device's faults, cover, busy spell and feeder.
  DeviceConditions& conditions() { return conditions_; }
  // A scan was started and its scanning thread has not finished.
  bool Scanning() const { return running_ && !scanner_.Progress().finished; }

  ScanProgress Progress() const { return scanner_.Progress(); }
  // Waits up to `timeout_ms` until page `page` (of `height` rows) has more
  // than `rows` rows readable, is complete, or the scan halted; true when
  // one of them happened. Rows of a page whose orientation fills it out of
  // order (`progressive` false) are readable once it is complete.
  bool WaitForRows(std::uint32_t page, std::uint32_t height, bool progressive, std::uint32_t rows,
                   int timeout_ms) const;
  std::uint32_t PagesDelivered() const { return delivered_; }
  // Why the scan stopped, kNone while it may still hand out a page.
  ScanStop WhyStopped() const;

  // Waits for the scanning thread (after a cancel or the last page) without
  // clearing anything, so that WhyStopped still tells.
  void Join();
  // The one teardown: cancels a running scan, joins the scanning thread,
  // releases every page still queued or half delivered and the scan
  // image, and clears the cancel flag and the stored failure, so the next
  // scan starts clean. A feeder job over a stack puts the sheets it took
  // ahead of the pages handed out back on top of the stack; the sheet
  // being handed out or failing when the job stopped is lost with it, as
  // a real feeder ejects it.
  void Reset();

 private:
  // Before page `page` on the scanning thread: waits while the scanner is
  // as far ahead of delivery as it may be. False when the scan halted.
  bool MayScanPage(std::uint32_t page) const;
  // The scanning thread's gate before each page and after each batch:
  // the delivery bound, pacing, and the fault due there.
  bool AtLine(std::uint32_t page, std::uint32_t lines, std::uint32_t page_lines);
  // Sleeps as the paced scanner takes to reach `lines` of `page`; false
  // when the scan halted meanwhile.
  bool Pace(std::uint32_t page, std::uint32_t lines);
  // Stops the scan with `fault` once the pages before `page` are
  // delivered. Always false (the scan ends).
  bool Fire(const Fault& fault, std::uint32_t page);
  // Refuses the job with `code` as if the scan had stopped at once.
  bool Refuse(KULONG code);
  // Whether `page` is the job's last: its page count, or a feeder with no
  // sheet for the next front side (asked of the simulated feeder and of a
  // stack of documents; a real device tells only when its next frame
  // starts).
  bool LastPage(std::uint32_t page) const;
  // No page is queued and none will be.
  bool ScannerDone() const;

  DeviceInfo device_;
  DeviceConditions conditions_;
  Pacing pacing_;
  std::uint64_t line_ns_ = 0;
  std::uint32_t page_lines_ = 0;
  Source source_ = Source::kPlaten;
  std::chrono::steady_clock::time_point page_epoch_{};
  std::unique_ptr<PageSource> test_page_;
  std::unique_ptr<PageSource> feeder_source_;
  PageSource* stack_ = nullptr;  // the job's source when it holds a stack
  bool stack_ran_out_ = true;    // the last stack job ended with the stack empty
  ScanningThread scanner_;
  std::atomic<bool> running_{false};
  // The FaultKind that stopped the scan (-1: none) and the error or cancel
  // it set in the library change together under `stop_lock_`, so a front
  // end never sees the fault without its result code.
  mutable std::mutex stop_lock_;
  int fault_ = -1;
  std::uint32_t pages_ = 0;
  std::uint32_t pages_ahead_ = 0;
  bool started_ = false;
  std::atomic<std::uint32_t> taken_{0};  // pages opened by NextPage
  std::atomic<std::uint32_t> delivered_{0};
};

}  // namespace korval::sim

#endif  // KORVAL_SIM_SESSION_H_
