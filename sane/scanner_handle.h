// SPDX-License-Identifier: MIT
// One open korval:sim device: its options, and the scan they start. A scan
// is one run of the simulated scanner's session (sim/session.h): one page
// from the platen, or the feeder's page count, one page per sane_start,
// with SANE_STATUS_NO_DOCS after the last. sane_read hands out the rows of
// the current page as they are written.
//
// Every call but Cancel comes from the front end's thread. Cancel may come
// from a signal handler: it only records the request, and the handle's
// watching thread sets the library's cancel flag, which stops the scanning
// thread and wakes a sane_read waiting for rows.
#ifndef KORVAL_SANE_SCANNER_HANDLE_H_
#define KORVAL_SANE_SCANNER_HANDLE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <sane/sane.h>

#include "sane/cancel_watch.h"
#include "sane/options.h"
#include "sane/ready_pipe.h"
#include "sim/page_reader.h"
#include "sim/session.h"

namespace korval::sane {

class ScannerHandle {
 public:
  // `session` is open on the device and outlives the handle. Pages come
  // from `paper` (the user's documents), or the test page when it is null.
  explicit ScannerHandle(sim::Session* session, std::unique_ptr<sim::PageSource> paper = nullptr);
  // Ends the session and joins every thread.
  ~ScannerHandle();
  ScannerHandle(const ScannerHandle&) = delete;
  ScannerHandle& operator=(const ScannerHandle&) = delete;

  // False when the cancel watch could not be set up.
  bool ok() const { return watch_.ok(); }
  OptionSet& options() { return options_; }
  // sane_control_option: values may be read at any time, but set only
  // between scans (SANE_STATUS_DEVICE_BUSY while a page is being read or
  // a feeder batch has pages left), so the parameters sane_get_parameters
  // reports always match the pages delivered.
  SANE_Status ControlOption(SANE_Int index, SANE_Action action, void* value, SANE_Int* info);

  SANE_Status Start();
  // Exact while a page is being read (from sane_start until sane_read ends
  // it with EOF or a failure, or sane_cancel), the estimate for the
  // current options otherwise.
  SANE_Status GetParameters(SANE_Parameters* parameters);
  // In non-blocking mode, answers SANE_STATUS_GOOD with no bytes when no
  // row is written yet.
  SANE_Status Read(SANE_Byte* data, SANE_Int max_length, SANE_Int* length);
  // Async-signal-safe.
  void Cancel() { watch_.Request(); }
  // Only while a page is being read; the mode holds until sane_start.
  SANE_Status SetIoMode(SANE_Bool non_blocking);
  // A descriptor readable while sane_read would not wait (ready_pipe.h);
  // only while a page is being read.
  SANE_Status GetSelectFd(SANE_Int* fd);

 private:
  // On the watching thread.
  void OnCancel();
  SANE_Status BeginSession();
  void EndSession();
  bool SessionCancelled();
  bool CancelledSinceStart();
  // Reads the next rows: straight into `data` (setting *length) when whole
  // rows fit in max_length, else one row into rows_ for Read to hand out.
  SANE_Status FillBuffer(SANE_Byte* data, SANE_Int max_length, SANE_Int* length);
  SANE_Status FinishPage();
  bool Reading() const { return started_ && !page_done_ && !page_stopped_; }
  // A page is being read, or the feeder batch goes on with the next
  // sane_start (no cancel since sane_start, no failure, pages left).
  bool Scanning();
  // The page's reading ended with `status` (not GOOD).
  SANE_Status EndPage(SANE_Status status);

  sim::Session* session_;
  OptionSet options_;

  std::mutex mutex_;  // session_active_ and session_cancelled_, shared with the watching thread
  bool session_active_ = false;
  bool session_cancelled_ = false;

  std::unique_ptr<sim::PageSource> paper_;
  sim::ScanSettings settings_;
  bool session_feeder_ = false;
  std::uint32_t pages_taken_ = 0;
  // Cancel requests made before the current sane_start began; any later
  // one cancels this page, even one the watching thread saw before the
  // session was marked active.
  std::uint32_t requests_at_start_ = 0;
  bool started_ = false;    // sane_start succeeded since the session began
  bool page_done_ = false;  // the current page was read to its end
  bool page_stopped_ = false;  // its reading ended with a cancel or a failure
  bool non_blocking_ = false;
  bool select_wanted_ = false;  // the front end asked for the select descriptor
  sim::PageReader reader_;
  SANE_Parameters parameters_{};
  std::vector<unsigned char> raw_;
  std::vector<unsigned char> rows_;
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;

  ReadyPipe ready_;
  // Declared last: it stops first, so no request acts on a half-destroyed
  // handle.
  CancelWatch watch_;
};

}  // namespace korval::sane

#endif  // KORVAL_SANE_SCANNER_HANDLE_H_
