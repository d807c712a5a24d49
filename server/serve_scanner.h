// SPDX-License-Identifier: MIT
// The simulated scanner (sim/) as the eSCL server sees it: the device's
// capabilities in eSCL terms, a job's settings checked against the
// parameter database, and the scan session that hands out a job's pages,
// from where the server's threads stream them.
//
// Thread rule: Open, Configure, Start, Cancel and Finish are called by one
// thread at a time (the server holds its job lock around them), and so are
// NextPageReady and OpenNextPage; PagesScanned and Failed may be called
// from any thread; a page's stream calls session()->FinishPage.
#ifndef KORVAL_SERVER_SERVE_SCANNER_H_
#define KORVAL_SERVER_SERVE_SCANNER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "escl/documents.h"
#include "escl/scan_settings.h"
#include "server/job_settings.h"
#include "sim/page_reader.h"
#include "sim/session.h"
#include "sim/sim_device.h"

namespace korval::server {

// What one job scans.
struct JobGeometry {
  sim::ScanSettings scan;
  sim::DeviceSettings device;
  std::string format;  // MIME type of the delivered pages
  bool from_feeder = false;
};

// The scan mode of an eSCL colour mode.
sim::ScanMode ScanModeOf(escl::ColorMode color);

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
  // Serves a device that describes itself (a real scanner's options), its
  // pages from `source` (kept by the caller while the scanner lives). A
  // feeder job takes sheets until the source's feeder is empty, at most
  // `feeder_pages` (0: no feeder).
  bool OpenDescribed(const sim::DeviceInfo& device, sim::PageSource* source, std::uint32_t feeder_pages,
                     const std::string& temp_folder, std::string* error);
  const escl::DeviceCaps& caps() const { return caps_; }
  // The UUID and serial number the capabilities give (before the server
  // answers requests).
  void SetIdentity(const std::string& uuid, const std::string& serial_number) {
    caps_.uuid = uuid;
    caps_.serial_number = serial_number;
  }

  // Checks `settings` against the capabilities (through the parameter
  // database, as every front end does) and makes them current: true with
  // `*geometry` filled, or false with `*why`.
  bool Configure(const JobSettings& settings, JobGeometry* geometry, std::string* why);

  // Clears what a previous job left and starts the scan, held
  // sim::kDefaultPagesAhead pages ahead of the pages handed out, so a long
  // feeder job does not hold every page in memory. False when the
  // scanning thread cannot start, or the device refuses the job (Stopped
  // then says why).
  bool Start(const JobGeometry& geometry);
  // Pages come from `paper` (the user's documents) instead of the test
  // page. Call before the first job.
  void SetPaper(std::unique_ptr<sim::PageSource> paper) { paper_ = std::move(paper); }
  // Asks the scanning thread to stop (SetCancelFlag); returns at once.
  void Cancel();
  // Ends the scanning thread and clears the image database's cancel state
  // and leftover pages, so that the next job starts clean.
  void Finish();

  std::uint32_t PagesScanned() const { return session_.Progress().pages_scanned; }
  // The job's scan failed (a stored result code or the page source).
  bool Failed() const;
  // Why it failed, for the client: the page source's reason (a document
  // that could not be scanned) or "the scan failed".
  std::string FailureReason() const;
  // Why the job's scan stopped (kNone while it runs), and the device
  // condition that stopped it or refused it.
  sim::ScanStop Stopped() const { return session_.WhyStopped(); }
  // The device's faults, cover, busy spell and feeder.
  sim::DeviceConditions& conditions() { return session_.conditions(); }
  // The device's condition that stopped the last job (a real device's).
  sim::DeviceCondition Condition() const;
  // Whether the job's next page is scanned (and then current), at once.
  bool NextPageReady() { return session_.NextPageReady(); }
  // Opens `reader` on the next page, waiting for it; false when the scan
  // stopped.
  bool OpenNextPage(sim::PageReader* reader) { return session_.NextPage(reader); }
  sim::Session* session() { return &session_; }

 private:
  // Fills caps_ from the session's device.
  bool OfferDevice(std::uint32_t feeder_pages, const std::string& temp_folder, std::string* error);

  escl::DeviceCaps caps_;
  sim::PageSource* source_ = nullptr;  // null: the test page
  std::uint32_t feeder_pages_ = 0;
  std::string temp_folder_;
  sim::Session session_;
  std::unique_ptr<sim::PageSource> paper_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_SERVE_SCANNER_H_
