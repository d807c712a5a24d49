// SPDX-License-Identifier: MIT
// One simulated scanner session: the simulated scanner's thread (sim/)
// renders test pages into transfer images, a delivering thread takes them
// from the queue and writes them out, and (with --core-tiff) a third thread
// streams page 1 from a ring into a core image and saves it as TIFF. They
// meet only through g_ImageDB, exactly as a driver's modules would.
#ifndef KORVAL_TOOLS_KORVAL_SCAN_SESSION_H_
#define KORVAL_TOOLS_KORVAL_SCAN_SESSION_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <korval/types.h>

#include "sim/page_reader.h"
#include "sim/session.h"
#include "sim/sim_device.h"
#include "tools/korval/cancel_signal.h"
#include "tools/korval/pdf_document.h"
#include "tools/korval/progress_display.h"
#include "tools/korval/scan_options.h"

namespace korval::tool {

using sim::DeviceSettings;

struct SessionResult {
  std::uint32_t pages_scanned = 0;
  std::uint32_t pages_delivered = 0;
  std::uint64_t bytes_scanned = 0;
  std::uint64_t bytes_delivered = 0;  // of the pages delivered, as scanned
  double seconds = 0.0;
  bool cancelled = false;
  bool feeder_empty = false;  // the feeder ran out before the page count
  KULONG error = 0;  // the library's stored failure, 0 when none
  std::string source_failure;  // why the page source stopped the scan
  std::optional<sim::FaultKind> fault;  // the device condition that stopped it
  std::string tool_error;  // a failure of the tool's own output
  int scan_file_error = 0;  // errno of the scanning side's failed allocation or write
  std::vector<std::string> outputs;
  // The size the device delivered, unturned (width x lines as scanned): the
  // first delivered page's, which a SANE device may choose unlike the size
  // asked for; 0 x 0 when no page was delivered.
  std::uint32_t delivered_width = 0;
  std::uint32_t delivered_height = 0;
  bool delivered_sizes_vary = false;  // a later page came in another size
};

class ScanSession {
 public:
  // `scanner` is open on the device `device` was checked against; pages
  // come from `source` (kept by the caller), or the test page when null.
  ScanSession(const ScanOptions& options, const DeviceSettings& device, sim::Session* scanner,
              ProgressDisplay* progress, sim::PageSource* source = nullptr);

  // Runs the threads to the end, or until `cancel` fires or a failure is
  // stored, and returns what happened.
  SessionResult Run(CancelSignal* cancel);

 private:
  void DeliverPages();
  void StreamCoreImage();
  bool DeliverOne(std::uint32_t page);
  bool DeliverRows(sim::PageReader* reader, const std::string& path);
  // With --format pdf: ends the document with the pages delivered.
  void CommitDocument();
  void AddOutput(const std::string& path);
  void ToolFailure(const std::string& message);
  // "cannot VERB PATH: CAUSE", the cause being `reason` when given and
  // otherwise what can be found out about the file.
  std::string WriteFailure(const char* verb, const std::string& path, const std::string& reason,
                           int error_number) const;

  const ScanOptions options_;
  const DeviceSettings device_;
  ProgressDisplay* progress_;
  sim::Session* scanner_;
  sim::PageSource* source_;
  // With --format pdf, the one file every page goes to (the delivering
  // thread's).
  std::unique_ptr<PdfDocument> document_;
  std::unique_ptr<sim::PageSource> paper_;  // the user's documents; null: the test page

  // Records the scanned size of a delivered page (the delivering thread's).
  void NoteDeliveredSize(const XFER_IMAGE_PROPERTY& property);

  std::atomic<std::uint32_t> pages_delivered_{0};
  // Written by the delivering thread, read once it has been joined.
  std::uint64_t bytes_delivered_ = 0;
  std::uint32_t delivered_width_ = 0;
  std::uint32_t delivered_height_ = 0;
  bool delivered_sizes_vary_ = false;
  std::atomic<bool> delivery_ended_{false};
  // Woken by the delivering thread after each page and when it ends.
  CancelSignal* controller_wake_ = nullptr;

  std::mutex results_mutex_;
  std::vector<std::string> outputs_;
  std::string tool_error_;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SCAN_SESSION_H_
