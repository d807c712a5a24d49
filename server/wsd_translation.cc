// SPDX-License-Identifier: MIT
#include "server/wsd_translation.h"

#include <algorithm>
#include <ctime>

#include <korval/result_codes.h>

#include "server/serve_scanner.h"

namespace korval::server {

namespace {

struct FormatPair {
  const char* wsd;
  const char* mime;
};
// The formats the server delivers, in WS-Scan's names, PNG first (the
// default): TIFF is the uncompressed form. PDF is left out: WS-Scan's PDF
// is PDF/A.
constexpr FormatPair kFormats[] = {
    {"png", "image/png"}, {"jfif", "image/jpeg"}, {"tiff-single-uncompressed", "image/tiff"}};

struct ColorPair {
  escl::ColorMode escl;
  wsd::ColorMode wsd;
};
constexpr ColorPair kColors[] = {{escl::ColorMode::kBlackAndWhite1, wsd::ColorMode::kBlackAndWhite1},
                                 {escl::ColorMode::kGrayscale8, wsd::ColorMode::kGrayscale8},
                                 {escl::ColorMode::kGrayscale16, wsd::ColorMode::kGrayscale16},
                                 {escl::ColorMode::kRgb24, wsd::ColorMode::kRgb24},
                                 {escl::ColorMode::kRgb48, wsd::ColorMode::kRgb48}};

wsd::SourceCaps SourceOf(const escl::InputCaps& input) {
  wsd::SourceCaps source;
  // The smallest region rounded up, so that it is never below eSCL's.
  source.min_width = (input.min_width * 1000 + 299) / 300;
  source.min_height = (input.min_height * 1000 + 299) / 300;
  source.max_width = ThousandthsOfUnits(input.max_width);
  source.max_height = ThousandthsOfUnits(input.max_height);
  source.widths = source.heights = input.resolutions;
  source.optical_resolution =
      input.resolutions.empty() ? 0 : *std::max_element(input.resolutions.begin(), input.resolutions.end());
  for (escl::ColorMode mode : input.color_modes) {
    for (const ColorPair& pair : kColors) {
      if (pair.escl == mode) source.colors.push_back(pair.wsd);
    }
  }
  return source;
}

// The sides as the client gave them (an unset value: the default).
bool SameSide(const wsd::MediaSide& a, const wsd::MediaSide& b) {
  const bool same_region = a.region.has_value() == b.region.has_value() &&
                           (!a.region || (a.region->x_offset == b.region->x_offset &&
                                          a.region->y_offset == b.region->y_offset &&
                                          a.region->width == b.region->width && a.region->height == b.region->height));
  return a.color == b.color && a.x_resolution == b.x_resolution && a.y_resolution == b.y_resolution && same_region;
}

// WS-Scan's ScannerStateReason for a device condition; nullptr: none.
const char* ScannerReasonOf(KULONG condition) {
  switch (condition) {
    case IDB_ERR_PAPER_JAM: return "MediaJam";
    case IDB_ERR_DOUBLE_FEED: return "MultipleFeedError";
    case IDB_ERR_COVER_OPEN: return "CoverOpen";
    default: return nullptr;
  }
}

}  // namespace

std::string MimeTypeOfWsdFormat(const std::string& format) {
  for (const FormatPair& pair : kFormats) {
    if (format == pair.wsd) return pair.mime;
  }
  return "";
}

std::uint32_t ThousandthsOfUnits(std::uint32_t units) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(units) * 1000 + 150) / 300);
}

std::uint32_t UnitsOfThousandths(std::uint32_t thousandths) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(thousandths) * 300 + 500) / 1000);
}

wsd::ScannerCaps WsdCapsOf(const escl::DeviceCaps& caps) {
  wsd::ScannerCaps out;
  const escl::InputCaps& any = caps.has_platen ? caps.platen : caps.feeder;
  for (const FormatPair& pair : kFormats) {
    if (std::find(any.document_formats.begin(), any.document_formats.end(), pair.mime) != any.document_formats.end()) {
      out.formats.push_back(pair.wsd);
    }
  }
  out.has_platen = caps.has_platen;
  if (caps.has_platen) out.platen = SourceOf(caps.platen);
  out.has_adf = caps.has_feeder;
  if (caps.has_feeder) out.adf_front = SourceOf(caps.feeder);
  out.adf_duplex = caps.has_feeder && caps.has_duplex;
  if (out.adf_duplex) out.adf_back = SourceOf(caps.duplex);
  return out;
}

bool SettingsOfTicket(const wsd::ScanTicket& asked, const wsd::ScanTicket& resolved, JobSettings* settings,
                      std::string* why) {
  const wsd::InputSource source = resolved.source.value_or(wsd::InputSource::kPlaten);
  if (source == wsd::InputSource::kAdfDuplex && asked.back && !SameSide(asked.front, *asked.back)) {
    *why = "the back of each sheet is scanned with the front's settings: MediaBack must equal MediaFront";
    return false;
  }
  JobSettings out;
  out.input = source == wsd::InputSource::kPlaten ? JobInput::kPlaten : JobInput::kFeeder;
  out.duplex = source == wsd::InputSource::kAdfDuplex;
  const wsd::MediaSide& front = resolved.front;
  if (front.color) {
    for (const ColorPair& pair : kColors) {
      if (pair.wsd == *front.color) out.mode = ScanModeOf(pair.escl);
    }
  }
  out.x_resolution = front.x_resolution;
  out.y_resolution = front.y_resolution;
  if (front.region) {
    const wsd::Region& r = *front.region;
    out.region = JobRegion{UnitsOfThousandths(r.x_offset), UnitsOfThousandths(r.y_offset),
                           UnitsOfThousandths(r.width), UnitsOfThousandths(r.height), true};
  }
  out.format = MimeTypeOfWsdFormat(resolved.format);
  if (out.format.empty()) {
    *why = "the scanner does not deliver the format " + resolved.format;
    return false;
  }
  *settings = out;
  return true;
}

wsd::ScannerStatus WsdStatusOf(const ScannerView& view, const std::string& now) {
  wsd::ScannerStatus status;
  status.current_time = now;
  bool running = view.live_condition == IDB_ERR_DEVICE_BUSY;
  for (const JobView& job : view.jobs) running = running || !IsFinished(job.state);
  const bool stopped = view.live_condition != 0 && view.live_condition != IDB_ERR_DEVICE_BUSY;
  status.state = stopped ? wsd::ScannerState::kStopped
                 : running ? wsd::ScannerState::kProcessing
                           : wsd::ScannerState::kIdle;
  if (const char* reason = ScannerReasonOf(view.condition)) status.reasons.push_back(reason);
  return status;
}

wsd::JobStatus WsdJobOf(const JobView& job, long long now) {
  wsd::JobStatus out;
  out.id = job.number;
  out.scans_completed = job.images_completed;
  out.created_time = DateTimeOf(now - job.age_seconds);
  switch (job.state) {
    case JobState::kPending: out.state = wsd::JobState::kPending; break;
    case JobState::kProcessing:
      out.state = wsd::JobState::kProcessing;
      out.reasons.push_back("JobScanningAndTransferring");
      break;
    case JobState::kCompleted: out.state = wsd::JobState::kCompleted; break;
    case JobState::kCanceled:
      out.state = wsd::JobState::kCanceled;
      if (job.canceled_at_device) out.reasons.push_back("JobCanceledAtDevice");
      break;
    case JobState::kAborted:
      out.state = wsd::JobState::kAborted;
      // A condition of the device (a jam) stopped it; else a page failed.
      out.reasons.push_back(job.condition != 0 ? "ScannerStopped" : "ImageTransferError");
      break;
  }
  return out;
}

std::string DateTimeOf(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace korval::server
