// SPDX-License-Identifier: MIT
// The simulated scanner as the eSCL server sees it: the device's
// capabilities in eSCL terms, a job's settings checked against the
// parameter database, and the scanning thread that writes a job's pages
// into g_ImageDB. The server's threads read the pages from there.
//
// Thread rule: Configure, Start, Cancel and Finish are called by one thread
// at a time (the server holds its job lock around them); PagesScanned and
// NoteTransferred may be called from any thread.
#ifndef KORVAL_TOOLS_KORVAL_SERVE_SERVE_SCANNER_H_
#define KORVAL_TOOLS_KORVAL_SERVE_SERVE_SCANNER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "escl/documents.h"
#include "escl/http_status.h"
#include "escl/scan_settings.h"
#include "tools/korval/test_page.h"

namespace korval::tool {

// What one job scans.
struct JobGeometry {
  ScanMode mode = ScanMode::kColor;
  std::uint32_t dpi = 0;
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // lines
  std::uint32_t pages = 1;
  std::string format;        // MIME type of the delivered pages
};

class ServeScanner {
 public:
  ServeScanner() = default;
  ~ServeScanner();  // cancels and joins a running scan
  ServeScanner(const ServeScanner&) = delete;
  ServeScanner& operator=(const ServeScanner&) = delete;

  // Sets the device up from `device_file` (an .ipm file) and reads its
  // capabilities; `feeder_pages` is what the simulated feeder holds per job
  // (0: no feeder); `temp_folder` is where page storage may spill.
  bool Open(const std::string& device_file, std::uint32_t feeder_pages, const std::string& temp_folder,
            std::string* error);
  const escl::DeviceCaps& caps() const { return caps_; }

  // Checks `settings` against the capabilities (through the parameter
  // database, as every front end does) and makes them current. kOk with
  // `*geometry` filled, or kNotOffered with `*why`.
  escl::Outcome Configure(const escl::ScanSettings& settings, JobGeometry* geometry, std::string* why);

  // Clears what a previous job left in the image database and starts the
  // scanning thread for `geometry`.
  void Start(const JobGeometry& geometry);
  // Asks the scanning thread to stop (SetCancelFlag); returns at once.
  void Cancel();
  // Joins the scanning thread and clears the image database's cancel state
  // and leftover pages, so that the next job starts clean.
  void Finish();

  std::uint32_t PagesScanned() const { return pages_scanned_; }
  // The server reports each page it has handed out; the scanner keeps at
  // most two pages ahead of the transfers.
  void NoteTransferred() { ++pages_transferred_; }

 private:
  void ScanPages(JobGeometry geometry);

  escl::DeviceCaps caps_;
  std::uint32_t feeder_pages_ = 0;
  std::string temp_folder_;
  std::thread thread_;
  std::atomic<std::uint32_t> pages_scanned_{0};
  std::atomic<std::uint32_t> pages_transferred_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SERVE_SERVE_SCANNER_H_
