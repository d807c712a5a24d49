// SPDX-License-Identifier: MIT
// The simulated scanner (sim/) as the eSCL server sees it: the device's
// capabilities in eSCL terms, a job's settings checked against the
// parameter database, and the scanning thread that writes a job's pages
// into g_ImageDB, from where the server's threads stream them.
//
// Thread rule: Open, Configure, Start, Cancel and Finish are called by one
// thread at a time (the server holds its job lock around them);
// PagesScanned and NoteTransferred may be called from any thread.
#ifndef KORVAL_SERVER_SERVE_SCANNER_H_
#define KORVAL_SERVER_SERVE_SCANNER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "escl/documents.h"
#include "escl/http_status.h"
#include "escl/scan_settings.h"
#include "sim/scanning_thread.h"
#include "sim/sim_device.h"

namespace korval::server {

// What one job scans.
struct JobGeometry {
  sim::ScanSettings scan;
  sim::DeviceSettings device;
  std::string format;  // MIME type of the delivered pages
};

class ServeScanner {
 public:
  ServeScanner() = default;
  ~ServeScanner();  // cancels and ends a running scan
  ServeScanner(const ServeScanner&) = delete;
  ServeScanner& operator=(const ServeScanner&) = delete;

  // Loads `device_file` (an .ipm file, absolute path) and reads its
  // capabilities; `feeder_pages` is what the simulated feeder holds per job
  // (0: no feeder); `temp_folder` is where page storage may spill.
  bool Open(const std::string& device_file, std::uint32_t feeder_pages, const std::string& temp_folder,
            std::string* error);
  const escl::DeviceCaps& caps() const { return caps_; }

  // Checks `settings` against the capabilities (through the parameter
  // database, as every front end does) and makes them current. kOk with
  // `*geometry` filled, or kNotOffered with `*why`.
  escl::Outcome Configure(const escl::ScanSettings& settings, JobGeometry* geometry, std::string* why);

  // Clears what a previous job left and starts the scanning thread. False
  // when the thread cannot start.
  bool Start(const JobGeometry& geometry);
  // Pages come from `paper` (the user's documents) instead of the test
  // page. Call before the first job.
  void SetPaper(std::unique_ptr<sim::PageSource> paper) { paper_ = std::move(paper); }
  // Whether the running or last job stopped on a failure: one the library
  // stored, or a document that could not be scanned (`*reason` says why).
  bool Failed(std::string* reason = nullptr) const;
  // Asks the scanning thread to stop (SetCancelFlag); returns at once.
  void Cancel();
  // Ends the scanning thread and clears the image database's cancel state
  // and leftover pages, so that the next job starts clean.
  void Finish();

  std::uint32_t PagesScanned() const { return thread_.Progress().pages_scanned; }
  // The server reports each page it has handed out: the scanning thread
  // keeps at most two pages ahead of the transfers, so a long feeder job
  // does not hold every page in memory.
  void NoteTransferred() { ++pages_transferred_; }

 private:
  escl::DeviceCaps caps_;
  sim::DeviceInfo device_;
  std::uint32_t feeder_pages_ = 0;
  std::string temp_folder_;
  std::unique_ptr<sim::PageSource> paper_;
  sim::ScanningThread thread_;
  std::atomic<std::uint32_t> pages_transferred_{0};
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_SERVE_SCANNER_H_
