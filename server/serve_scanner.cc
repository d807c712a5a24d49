// SPDX-License-Identifier: MIT
#include "server/serve_scanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <korval/image_db.h>

#include "escl/uuid.h"

namespace korval::server {

namespace {

using escl::ColorMode;
using escl::Outcome;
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

// The formats the server encodes; JPEG carries 8-bit grey and colour only.
constexpr const char* kFormats[] = {"image/png", "image/jpeg", "image/tiff"};

// The smallest region: one millimetre, as the capabilities allow.
constexpr double kMinimumMm = 1.0;

std::uint32_t MmToUnits(double mm) { return static_cast<std::uint32_t>(std::floor(mm / 25.4 * 300.0 + 1e-6)); }
std::uint32_t MmToUnitsCeil(double mm) { return static_cast<std::uint32_t>(std::ceil(mm / 25.4 * 300.0 - 1e-6)); }

bool ModeOf(ColorMode color, ScanMode* mode) {
  for (const ModePair& pair : kModes) {
    if (pair.color == color) {
      *mode = pair.mode;
      return true;
    }
  }
  return false;
}

}  // namespace

ServeScanner::~ServeScanner() {
  Cancel();
  Finish();
}

bool ServeScanner::Open(const std::string& device_file, std::uint32_t feeder_pages, const std::string& temp_folder,
                        std::string* error) {
  if (!sim::LoadDevice(device_file, &device_, error)) return false;
  feeder_pages_ = feeder_pages;
  temp_folder_ = temp_folder;

  escl::InputCaps platen;
  platen.min_width = platen.min_height = MmToUnitsCeil(kMinimumMm);
  platen.max_width = MmToUnits(device_.platen_width_mm);
  platen.max_height = MmToUnits(device_.platen_height_mm);
  platen.resolutions = device_.resolutions;
  for (const ModePair& pair : kModes) {
    if (std::find(device_.modes.begin(), device_.modes.end(), pair.mode) != device_.modes.end()) {
      platen.color_modes.push_back(pair.color);
    }
  }
  for (const char* format : kFormats) platen.document_formats.push_back(format);
  if (platen.resolutions.empty() || platen.color_modes.empty() || platen.max_width < platen.min_width ||
      platen.max_height < platen.min_height) {
    *error = "the device offers no resolution, mode or platen size";
    return false;
  }
  caps_.make_and_model = device_.product.empty() ? "KORVAL scanner" : device_.product;
  caps_.uuid = escl::NameUuid(caps_.make_and_model);
  caps_.platen = platen;
  // The simulated feeder scans the platen's pages.
  caps_.has_feeder = feeder_pages > 0;
  caps_.feeder = platen;
  caps_.feeder_capacity = feeder_pages;
  return true;
}

Outcome ServeScanner::Configure(const escl::ScanSettings& settings, JobGeometry* geometry, std::string* why) {
  auto refuse = [why](std::string reason) {
    *why = std::move(reason);
    return Outcome::kNotOffered;
  };
  if (settings.source == escl::InputSource::kCamera) return refuse("the scanner has no camera");
  if (settings.source == escl::InputSource::kFeeder && !caps_.has_feeder) return refuse("the scanner has no feeder");
  if (settings.duplex) return refuse("the feeder scans one side only");
  const escl::InputCaps& input = settings.source == escl::InputSource::kFeeder ? caps_.feeder : caps_.platen;

  JobGeometry job;
  std::uint32_t dpi = settings.x_resolution.value_or(settings.y_resolution.value_or(0));
  if (dpi == 0) {
    // 300 dpi where offered, otherwise the lowest resolution.
    dpi = std::find(input.resolutions.begin(), input.resolutions.end(), 300u) != input.resolutions.end()
              ? 300u
              : *std::min_element(input.resolutions.begin(), input.resolutions.end());
  }
  if (settings.y_resolution.value_or(dpi) != dpi) return refuse("X and Y resolutions must be equal");
  const ColorMode color = settings.color_mode.value_or(ColorMode::kRgb24);
  if (!ModeOf(color, &job.scan.mode)) return refuse("unknown colour mode");
  job.format = settings.document_format.empty() ? "image/png" : settings.document_format;
  if (std::find(input.document_formats.begin(), input.document_formats.end(), job.format) ==
      input.document_formats.end()) {
    return refuse("the scanner does not deliver " + job.format);
  }
  if (job.format == "image/jpeg" && color != ColorMode::kGrayscale8 && color != ColorMode::kRgb24) {
    return refuse(std::string("JPEG cannot carry ") + escl::ColorModeName(color));
  }
  escl::ScanRegion region{0, 0, input.max_width, input.max_height};
  if (settings.region) region = *settings.region;
  if (region.x_offset + region.width > input.max_width || region.y_offset + region.height > input.max_height ||
      region.width < input.min_width || region.height < input.min_height) {
    return refuse("the scan region does not fit the platen of " + std::to_string(input.max_width) + " x " +
                  std::to_string(input.max_height) + " (1/300 inch)");
  }

  // The simulated scanner renders its test page from the region's corner;
  // the page has the region's size.
  job.scan.pages = settings.source == escl::InputSource::kFeeder ? feeder_pages_ : 1;
  job.scan.dpi = dpi;
  job.scan.width_mm = std::min(region.width / 300.0 * 25.4, device_.platen_width_mm);
  job.scan.height_mm = std::min(region.height / 300.0 * 25.4, device_.platen_height_mm);
  job.scan.orientation = 0;
  job.scan.delivery_mode = 2;  // red, green, blue as the encoders take them
  job.scan.temp_folder = temp_folder_;
  // The capabilities decide, as for every front end.
  std::string reason;
  if (!sim::CheckSettings(job.scan, device_, &job.device, &reason)) return refuse(reason);
  *geometry = job;
  return Outcome::kOk;
}

bool ServeScanner::Start(const JobGeometry& geometry) {
  Finish();
  pages_transferred_ = 0;
  return thread_.Start(
      geometry.scan, geometry.device,
      [this](std::uint32_t page) {
        // Runs on the scanning thread once `page` is queued.
        while (page >= pages_transferred_ + 2 && g_ImageDB.IsBlockOut() == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      },
      paper_.get());
}

bool ServeScanner::Failed(std::string* reason) const {
  std::string failure = thread_.SourceFailure();
  if (failure.empty() && g_ImageDB.GetErrorMessage() != 0) failure = "the scan failed";
  if (reason != nullptr) *reason = failure;
  return !failure.empty();
}

void ServeScanner::Cancel() { sim::ScanningThread::Cancel(); }

void ServeScanner::Finish() {
  thread_.End();
  g_ImageDB.DeleteScanImageData();
  g_ImageDB.ResetCancelFlag();
  g_ImageDB.ResetErrorMessage();
}

}  // namespace korval::server
