// SPDX-License-Identifier: MIT
// The XML documents the server answers with: scan:ScannerCapabilities from
// the device's capability data, scan:ScannerStatus from the job table, and
// scan:ScanImageInfo for a delivered page. Builders take plain values and
// return the whole document; they know nothing of the scanner itself.
#ifndef KORVAL_ESCL_DOCUMENTS_H_
#define KORVAL_ESCL_DOCUMENTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include <korval/types.h>

#include "escl/job_table.h"
#include "escl/scan_settings.h"

namespace korval::escl {

// What one input source offers. Sizes are in 1/300 inch.
struct InputCaps {
  std::uint32_t min_width = 0;
  std::uint32_t max_width = 0;
  std::uint32_t min_height = 0;
  std::uint32_t max_height = 0;
  std::vector<ColorMode> color_modes;
  std::vector<std::string> document_formats;
  std::vector<std::uint32_t> resolutions;  // the same in x and y
};

struct DeviceCaps {
  std::string make_and_model;
  std::string serial_number;  // none when empty
  std::string uuid;
  bool has_platen = true;
  InputCaps platen;
  bool has_feeder = false;
  InputCaps feeder;
  // Both sides of each sheet (scan:AdfDuplexInputCaps); needs the feeder.
  bool has_duplex = false;
  InputCaps duplex;
  std::uint32_t feeder_capacity = 0;
  // The device's web page (scan:AdminURI, TXT adminurl); empty: none.
  std::string admin_uri;
};

std::string CapabilitiesDocument(const DeviceCaps& caps);

// `feeder_loaded` gives scan:AdfState when the device has a feeder.
std::string StatusDocument(bool has_feeder, bool feeder_loaded, const std::vector<JobSnapshot>& jobs);

// The scanner's own state beside its jobs: `condition` is the result code
// of the device condition to show (busy, an open cover, the jam or double
// feed that stopped the last job), 0 for none.
struct ScannerCondition {
  bool has_feeder = false;
  bool feeder_loaded = true;
  KULONG condition = 0;
  // What the jobs' pwg:JobUri start with: the server as the client
  // addressed it ("http://host:port"); empty: the bare path.
  std::string base_uri;
};
// pwg:State is Processing while a job runs or the device is busy, else
// Idle; scan:AdfState names the feeder's condition (ScannerAdfJam,
// ScannerAdfMultipickDetected, ScannerAdfHatchOpen, ScannerAdfEmpty,
// ScannerAdfLoaded).
std::string StatusDocument(const ScannerCondition& scanner, const std::vector<JobSnapshot>& jobs);
// The pwg:JobStateReason a job stopped by `condition` carries beside its
// state's, nullptr when none.
const char* ConditionReason(KULONG condition);

// The actual size of a delivered page.
struct ImageInfo {
  std::string job_uuid;
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // lines
  std::uint32_t bytes_per_line = 0;
};
std::string ImageInfoDocument(const ImageInfo& info);

}  // namespace korval::escl

#endif  // KORVAL_ESCL_DOCUMENTS_H_
