// SPDX-License-Identifier: MIT
#include "server/serve_scanner.h"

#include <algorithm>
#include <utility>

#include "escl/limits.h"
#include "escl/region_fit.h"
#include "server/server_identity.h"
#include "util/packed_rows.h"

namespace korval::server {

namespace {

using escl::ColorMode;
using sim::ScanMode;

struct ModePair {
  ScanMode mode;
  ColorMode color;
};
constexpr ModePair kModes[] = {{ScanMode::kBlackWhite, ColorMode::kBlackAndWhite1},
                               {ScanMode::kGray, ColorMode::kGrayscale8},
                               {ScanMode::kGray16, ColorMode::kGrayscale16},
                               {ScanMode::kColor, ColorMode::kRgb24},
                               {ScanMode::kColor48, ColorMode::kRgb48}};

// The formats the server encodes; JPEG carries 8-bit grey and colour only,
// PDF line art and 8-bit grey and colour (JPEG inside).
constexpr const char* kFormats[] = {"image/png", "image/jpeg", "image/tiff", "application/pdf"};

// The mode's eSCL name, for the reasons given to clients.
const char* ModeWords(ScanMode mode) {
  for (const ModePair& pair : kModes) {
    if (pair.mode == mode) return escl::ColorModeName(pair.color);
  }
  return sim::ModeName(mode);
}

}  // namespace

ScanMode ScanModeOf(ColorMode color) {
  for (const ModePair& pair : kModes) {
    if (pair.color == color) return pair.mode;
  }
  return ScanMode::kColor;
}

ServeScanner::~ServeScanner() {
  Cancel();
  Finish();
}

bool ServeScanner::Open(const std::string& device_file, std::uint32_t feeder_pages, const std::string& temp_folder,
                        std::string* error) {
  source_ = nullptr;
  return session_.Open(device_file, error) && OfferDevice(feeder_pages, temp_folder, error);
}

bool ServeScanner::OpenDescribed(const sim::DeviceInfo& device, sim::PageSource* source, std::uint32_t feeder_pages,
                                 const std::string& temp_folder, std::string* error) {
  source_ = source;
  return session_.OpenDescribed(device, error) && OfferDevice(feeder_pages, temp_folder, error);
}

bool ServeScanner::OfferDevice(std::uint32_t feeder_pages, const std::string& temp_folder, std::string* error) {
  const sim::DeviceInfo& device = session_.device();
  feeder_pages_ = feeder_pages;
  temp_folder_ = temp_folder;

  // eSCL has no film source: the film unit is left out.
  const sim::SourceCaps* platen = device.Find(sim::Source::kPlaten);
  const sim::SourceCaps* feeder = feeder_pages > 0 ? device.Find(sim::Source::kFeeder) : nullptr;
  const sim::SourceCaps* duplex = feeder != nullptr ? device.Find(sim::Source::kDuplex) : nullptr;
  if (platen == nullptr && feeder == nullptr) {
    *error = "the device has neither a platen nor a feeder that eSCL can offer (its sources are " +
             sim::SourceNames(device) + ")";
    return false;
  }
  caps_.make_and_model = device.product.empty() ? "KORVAL scanner" : device.product;
  // Until SetIdentity: the model's own UUID.
  caps_.uuid = NameUuid(caps_.make_and_model);
  caps_.has_platen = platen != nullptr;
  caps_.has_feeder = feeder != nullptr;
  caps_.has_duplex = duplex != nullptr;
  caps_.feeder_capacity = feeder_pages;
  const std::pair<const sim::SourceCaps*, escl::InputCaps*> inputs[] = {
      {platen, &caps_.platen}, {feeder, &caps_.feeder}, {duplex, &caps_.duplex}};
  for (const auto& [source, input] : inputs) {
    if (source == nullptr) continue;
    input->min_width = input->min_height = escl::UnitsOfMmUp(sim::kMinimumAreaMm);
    input->max_width = escl::UnitsOfMm(source->width_mm);
    input->max_height = escl::UnitsOfMm(source->height_mm);
    input->resolutions = source->resolutions;
    for (const ModePair& pair : kModes) {
      if (std::find(source->modes.begin(), source->modes.end(), pair.mode) != source->modes.end()) {
        input->color_modes.push_back(pair.color);
      }
    }
    for (const char* format : kFormats) input->document_formats.push_back(format);
    if (input->resolutions.empty() || input->color_modes.empty() || input->max_width < input->min_width ||
        input->max_height < input->min_height) {
      *error = std::string("the device's ") + sim::SourceTitle(source->source) + " offers no resolution, mode or size";
      return false;
    }
  }
  return true;
}

bool ServeScanner::Configure(const JobSettings& settings, JobGeometry* geometry, std::string* why) {
  auto refuse = [why](std::string reason) {
    *why = std::move(reason);
    return false;
  };
  if (settings.input == JobInput::kCamera) return refuse("the scanner has no camera");
  const bool from_feeder = settings.input == JobInput::kFeeder;
  if (from_feeder && !caps_.has_feeder) return refuse("the scanner has no feeder");
  if (!from_feeder && !caps_.has_platen) return refuse("the scanner has no platen");
  if (!from_feeder && settings.duplex) return refuse("the platen scans one side: Duplex is for the feeder");
  const bool duplex = from_feeder && settings.duplex;
  if (duplex && !caps_.has_duplex) return refuse("the feeder scans one side only");
  const escl::InputCaps& input = duplex ? caps_.duplex : from_feeder ? caps_.feeder : caps_.platen;
  const char* input_name = duplex ? "duplex feeder" : from_feeder ? "feeder" : "platen";

  const sim::DeviceInfo& device = session_.device();
  JobGeometry job;
  std::uint32_t dpi = settings.x_resolution.value_or(settings.y_resolution.value_or(0));
  if (dpi == 0) {
    // 300 dpi where offered, otherwise the lowest resolution.
    dpi = std::find(input.resolutions.begin(), input.resolutions.end(), 300u) != input.resolutions.end()
              ? 300u
              : *std::min_element(input.resolutions.begin(), input.resolutions.end());
  }
  if (settings.y_resolution.value_or(dpi) != dpi) return refuse("X and Y resolutions must be equal");
  job.scan.mode = settings.mode.value_or(ScanMode::kColor);
  job.format = settings.format.empty() ? "image/png" : settings.format;
  if (std::find(input.document_formats.begin(), input.document_formats.end(), job.format) ==
      input.document_formats.end()) {
    return refuse("the scanner does not deliver " + job.format);
  }
  const ScanMode mode = job.scan.mode;
  if (job.format == "image/jpeg" && mode != ScanMode::kGray && mode != ScanMode::kColor) {
    return refuse(std::string("JPEG cannot carry ") + ModeWords(mode));
  }
  if (job.format == "application/pdf" && (mode == ScanMode::kGray16 || mode == ScanMode::kColor48)) {
    return refuse(std::string("PDF cannot carry ") + ModeWords(mode));
  }
  escl::ScanRegion region{0, 0, input.max_width, input.max_height};
  if (const std::optional<JobRegion>& asked = settings.region) {
    region = escl::ScanRegion{asked->x_offset, asked->y_offset, asked->width, asked->height, asked->must_honor};
  }
  job.scan.source = duplex ? sim::Source::kDuplex : from_feeder ? sim::Source::kFeeder : sim::Source::kPlaten;
  const sim::SourceCaps& source = *device.Find(job.scan.source);
  // escl/region_fit.h decides whether the region fits, and cuts what
  // rounding makes it overshoot.
  escl::PlacedRegion placed;
  if (!escl::PlaceRegion(region, source.width_mm, source.height_mm, input.min_width, dpi, &placed)) {
    return refuse(std::string("the scan region does not fit the ") + input_name + " of " +
                  std::to_string(input.max_width) + " x " +
                  std::to_string(input.max_height) + " (1/300 inch)");
  }

  // The simulated scanner renders its test page from the region's corner;
  // the page has the region's size.
  // From the feeder, the job takes every sheet it holds: front and back of
  // each in duplex.
  // The user's documents: until their stack is empty.
  job.scan.pages = sim::JobPages(job.scan.source, feeder_pages_, paper_.get());
  job.from_feeder = from_feeder;
  job.scan.dpi = dpi;
  // The capabilities check the region in millimetres; the page's pixels
  // come from the region itself.
  job.scan.width_mm = placed.width_mm;
  job.scan.height_mm = placed.height_mm;
  job.scan.left_mm = placed.left_mm;
  job.scan.top_mm = placed.top_mm;
  job.scan.width_pixels = placed.width_pixels;
  job.scan.height_lines = placed.height_lines;
  job.scan.orientation = 0;
  job.scan.delivery_mode = 2;  // red, green, blue as the encoders take them
  job.scan.temp_folder = temp_folder_;
  // The capabilities decide, as for every front end.
  std::string reason;
  if (!session_.Configure(job.scan, &job.device, &reason)) return refuse(reason);
  // At most three pages are held at once (see escl/limits.h); above the
  // bound they go to segment files in the private folder.
  const sim::ModeLayout layout = sim::LayoutOf(job.scan.mode);
  const std::uint64_t page_bytes =
      static_cast<std::uint64_t>(util::PackedRowBytes(job.device.width_pixels, layout.bits_per_sample,
                                                      layout.samples_per_pixel)) *
      job.device.height_lines;
  if (page_bytes * std::min<std::uint32_t>(job.scan.pages, 3) > escl::kMaxJobMemoryBytes) {
    job.scan.storage = sim::Storage::kSegments;
  }
  *geometry = job;
  return true;
}

bool ServeScanner::Start(const JobGeometry& geometry) {
  // Each feeder job finds the whole stack of documents in the feeder again
  // (the session puts it back).
  return session_.Start(geometry.scan, geometry.device, sim::kDefaultPagesAhead,
                        paper_ != nullptr ? paper_.get() : source_);
}

void ServeScanner::Cancel() {
  sim::Session::Cancel();
  // A real device waiting in a read stops now, not at its next line.
  if (source_ != nullptr) source_->Abort();
}

sim::DeviceCondition ServeScanner::Condition() const {
  return source_ != nullptr ? source_->Condition() : sim::DeviceCondition::kNone;
}

void ServeScanner::Finish() { session_.Reset(); }

bool ServeScanner::Failed() const {
  const sim::StopCause cause = session_.WhyStopped().cause;
  return cause == sim::StopCause::kFailed || cause == sim::StopCause::kSourceFailed;
}

std::string ServeScanner::FailureReason() const {
  const sim::ScanStop stop = session_.WhyStopped();
  return stop.message.empty() ? "the scan failed" : stop.message;
}

}  // namespace korval::server
