// SPDX-License-Identifier: MIT
#include "tools/korval/serve/serve_scanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <korval/image_db.h>
#include <korval/param_db.h>

#include "escl/uuid.h"
#include "tools/korval/scan_device.h"
#include "tools/korval/scan_options.h"
#include "tools/korval/wide_text.h"

namespace korval::tool {

namespace {

using escl::ColorMode;
using escl::Outcome;

// Turns eSCL scan requests into pages in g_ImageDB. Open reads the device's ranges and lists from
// g_ParamDB into caps_, Configure checks a request against them and makes its values current, and
// Start hands the resulting geometry to a thread that runs ScanPages. That thread and its callers
// meet through the atomic counters, the stop flag and the image database, and each NoteTransferred
// lets it go one page further. The old thread has to be joined before the database is cleared, so
// Start goes through Finish before anything else.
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

// An empty list when the database refuses. The call gets room for 64 values, and the vector is
// then cut to the reported count, with a negative count taken as 0.
std::vector<unsigned int> Enumeration(unsigned short id) {
  std::vector<unsigned int> values(64), defaults(64);
  int current = 0, count = 0, default_index = 0, default_count = 0;
  if (g_ParamDB.GetCapabilityEnumeration(id, &current, true, values.data(), static_cast<int>(values.size()), &count,
                                         &default_index, defaults.data(), static_cast<int>(defaults.size()),
                                         &default_count) != 0) {
    return {};
  }
  values.resize(static_cast<std::size_t>(std::max(count, 0)));
  return values;
}

// 0 on failure, which Open then reports as a missing platen size.
float RangeMaximum(unsigned short id) {
  float current = 0, low = 0, high = 0, step = 0, fallback = 0;
  if (g_ParamDB.GetCapabilityRange(id, &current, true, &fallback, &low, &high, &step) != 0) return 0;
  return high;
}

// 0 on failure; Open raises the converted result to at least one unit.
float RangeMinimum(unsigned short id) {
  float current = 0, low = 0, high = 0, step = 0, fallback = 0;
  if (g_ParamDB.GetCapabilityRange(id, &current, true, &fallback, &low, &high, &step) != 0) return 0;
  return low;
}

// Rounds down to whole 1/300 inch units, so that a maximum does not grow: 297 mm is 3507.87 units
// and gives 3507. The 1e-6 lifts a product that falls short of a whole number by less than that.
std::uint32_t MmToUnits(float mm) { return static_cast<std::uint32_t>(std::floor(mm / 25.4 * 300.0 + 1e-6)); }

// Leaves *mode untouched when the colour has no entry in kModes.
bool ModeOf(ColorMode color, ScanMode* mode) {
  for (const ModePair& pair : kModes) {
    if (pair.color == color) {
      *mode = pair.mode;
      return true;
    }
  }
  return false;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

ServeScanner::~ServeScanner() {
  // Destroying a std::thread that is still joinable ends the program, so a scan is stopped and
  // joined here.
  if (thread_.joinable()) {
    Cancel();
    thread_.join();
  }
}

bool ServeScanner::Open(const std::string& device_file, std::uint32_t feeder_pages, const std::string& temp_folder,
                        std::string* error) {
  ScanOptions defaults;
  DeviceSettings device;
  // Has to come first: the ranges and lists below are read from the parameter database once the
  // device is set up.
  if (!PrepareDevice(defaults, device_file, &device, error)) return false;
  feeder_pages_ = feeder_pages;
  temp_folder_ = temp_folder;

  escl::InputCaps platen;
  platen.min_width = std::max<std::uint32_t>(1, MmToUnits(RangeMinimum(kCapScanWidth)));
  platen.min_height = std::max<std::uint32_t>(1, MmToUnits(RangeMinimum(kCapScanHeight)));
  platen.max_width = MmToUnits(RangeMaximum(kCapScanWidth));
  platen.max_height = MmToUnits(RangeMaximum(kCapScanHeight));
  for (unsigned int dpi : Enumeration(kCapResolution)) platen.resolutions.push_back(dpi);
  std::vector<unsigned int> modes = Enumeration(kCapScanMode);
  // Only modes with a counterpart in kModes are offered, in the order of that table.
  for (const ModePair& pair : kModes) {
    if (std::find(modes.begin(), modes.end(), ModeCode(pair.mode)) != modes.end()) {
      platen.color_modes.push_back(pair.color);
    }
  }
  for (const char* format : kFormats) platen.document_formats.push_back(format);
  if (platen.resolutions.empty() || platen.color_modes.empty() || platen.max_width == 0 || platen.max_height == 0) {
    *error = "the device offers no resolution, mode or platen size";
    return false;
  }
  caps_.make_and_model = device.product.empty() ? "KORVAL scanner" : device.product;
  caps_.uuid = escl::NameUuid(caps_.make_and_model);
  caps_.platen = platen;
  caps_.has_feeder = feeder_pages > 0;
  // Filled with the platen's limits even without a feeder; has_feeder decides whether Configure
  // accepts the source.
  caps_.feeder = platen;
  caps_.feeder_capacity = feeder_pages;
  return true;
}

// *geometry is written only after every check has passed; each refusal fills *why instead.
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
  // Either resolution can stand for both: with only Y = 200 given, dpi becomes 200 and the
  // equality check below passes. 0 means that neither was given.
  std::uint32_t dpi = settings.x_resolution.value_or(settings.y_resolution.value_or(0));
  if (dpi == 0) {
    // 300 dpi where offered, otherwise the lowest resolution.
    dpi = std::find(input.resolutions.begin(), input.resolutions.end(), 300u) != input.resolutions.end()
              ? 300u
              : *std::min_element(input.resolutions.begin(), input.resolutions.end());
  }
  if (settings.y_resolution.value_or(dpi) != dpi) return refuse("X and Y resolutions must be equal");
  ColorMode color = settings.color_mode.value_or(ColorMode::kRgb24);
  if (!ModeOf(color, &job.mode)) return refuse("unknown colour mode");
  job.format = settings.document_format.empty() ? "image/png" : settings.document_format;
  if (std::find(input.document_formats.begin(), input.document_formats.end(), job.format) ==
      input.document_formats.end()) {
    return refuse("the scanner does not deliver " + job.format);
  }
  if (job.format == "image/jpeg" && color != ColorMode::kGrayscale8 && color != ColorMode::kRgb24) {
    return refuse(std::string("JPEG cannot carry ") + escl::ColorModeName(color));
  }
  // Without a region in the request, the whole input area is scanned.
  escl::ScanRegion region{0, 0, input.max_width, input.max_height};
  if (settings.region) region = *settings.region;
  // Offset and size count together: with a maximum width of 2480 units, an offset of 100 leaves at
  // most 2380 for the width.
  if (region.x_offset + region.width > input.max_width || region.y_offset + region.height > input.max_height ||
      region.width < input.min_width || region.height < input.min_height) {
    return refuse("the scan region does not fit the platen of " + std::to_string(input.max_width) + " x " +
                  std::to_string(input.max_height) + " (1/300 inch)");
  }

  // The capabilities decide, as for every front end.
  if (g_ParamDB.SetCurrentCapability(kCapResolution, static_cast<unsigned int>(dpi)) != 0) {
    return refuse("the scanner does not offer " + std::to_string(dpi) + " dpi");
  }
  if (g_ParamDB.SetCurrentCapability(kCapScanMode, static_cast<unsigned int>(ModeCode(job.mode))) != 0) {
    return refuse(std::string("the scanner does not offer ") + escl::ColorModeName(color));
  }
  const float width_mm = static_cast<float>(region.width / 300.0 * 25.4);
  const float height_mm = static_cast<float>(region.height / 300.0 * 25.4);
  // The way back to millimetres can land slightly above the range through rounding, so the value
  // is capped at the device's maximum.
  if (g_ParamDB.SetCurrentCapability(kCapScanWidth, std::min(width_mm, RangeMaximum(kCapScanWidth))) != 0 ||
      g_ParamDB.SetCurrentCapability(kCapScanHeight, std::min(height_mm, RangeMaximum(kCapScanHeight))) != 0) {
    return refuse("the scan region does not fit the platen");
  }
  job.dpi = dpi;
  // Units become pixels, rounded to the nearest: 2480 units at 200 dpi are 1653.33 and give 1653.
  // One unit at 75 dpi is 0.25, rounds to 0 and is refused below.
  job.width = static_cast<std::uint32_t>(std::lround(region.width * static_cast<double>(dpi) / 300.0));
  job.height = static_cast<std::uint32_t>(std::lround(region.height * static_cast<double>(dpi) / 300.0));
  if (job.width == 0 || job.height == 0) return refuse("the scan region is smaller than one pixel");
  job.pages = settings.source == escl::InputSource::kFeeder ? feeder_pages_ : 1;
  *geometry = job;
  return Outcome::kOk;
}

void ServeScanner::Start(const JobGeometry& geometry) {
  // Joins the previous thread, so the counters and stop_ are not reset under a running scan. They
  // are reset before the new thread exists, because ScanPages reads them from its first page on.
  Finish();
  g_ImageDB.SetTotalPage(static_cast<int>(geometry.pages));
  g_ImageDB.ResetProcessedLineInfo();
  g_ImageDB.ResetXferLineInfo();
  pages_scanned_ = 0;
  pages_transferred_ = 0;
  stop_ = false;
  // The thread gets its own copy of the geometry, so the caller's may go away.
  thread_ = std::thread(&ServeScanner::ScanPages, this, geometry);
}

void ServeScanner::Cancel() {
  // ScanPages looks at stop_ between pages and while it waits for a transfer, not between batches.
  // A page in progress therefore goes on until it is complete or a database call fails.
  stop_ = true;
  g_ImageDB.SetCancelFlag();
}

void ServeScanner::Finish() {
  // This only waits; a running scan is cut short when Cancel was called before. The cancel flag is
  // reset after the join, so the old thread cannot miss it.
  if (thread_.joinable()) thread_.join();
  g_ImageDB.CloseAllXferImageData();
  g_ImageDB.DeleteScanImageData();
  g_ImageDB.ResetCancelFlag();
  g_ImageDB.ResetErrorMessage();
}

void ServeScanner::ScanPages(JobGeometry geometry) {
  const ModeLayout layout = LayoutOf(geometry.mode);
  std::wstring folder = Widen(temp_folder_);
  // The allocation call takes the folder as a pointer to writable characters, hence this copy with
  // its own terminator.
  std::vector<wchar_t> directory(folder.begin(), folder.end());
  directory.push_back(L'\0');
  constexpr std::uint32_t kBatch = 64;
  for (std::uint32_t page = 1; page <= geometry.pages && !stop_; ++page) {
    // At most two pages wait for their transfer.
    while (page > pages_transferred_ + 2 && !stop_ && g_ImageDB.IsBlockOut() == 0) SleepMs(2);
    // The wait above ends on a transfer, a stop or a block-out, so the last two are asked for
    // again. With nothing transferred yet, pages 1 and 2 pass at once and page 3 waits for the
    // first NoteTransferred.
    if (stop_ || g_ImageDB.IsBlockOut() != 0) break;
    TestPage picture(geometry.width, geometry.height, geometry.mode, page);
    // Delivery mode 2: samples stay in red, green, blue order.
    KULONG rc = g_ImageDB.AllocateScanImageData(geometry.width, geometry.height, layout.bits_per_sample,
                                                layout.samples_per_pixel, 0, geometry.dpi, 0, 2, 1,
                                                directory.data());
    if (rc != 0) break;
    // The document type field carries the page number here.
    g_ImageDB.SetScanImageDataDocumentType(static_cast<unsigned short>(page));
    const std::size_t line_bytes = picture.BytesPerLine();
    std::vector<unsigned char> batch(line_bytes * kBatch);
    // The last batch may be short: 3507 lines make 54 batches of 64 and one of 51. A failed write
    // ends the loop through rc.
    for (std::uint32_t y = 0; y < geometry.height && rc == 0; y += kBatch) {
      std::uint32_t count = std::min(kBatch, geometry.height - y);
      for (std::uint32_t i = 0; i < count; ++i) picture.RenderLine(y + i, batch.data() + i * line_bytes);
      rc = g_ImageDB.WriteScanImageData(batch.data(), y, count, static_cast<KULONG>(line_bytes));
      // Reported only after the write has succeeded, because PageStream reads up to this line
      // while the page is still being scanned. The value is a count, not an index: 64 after the
      // first batch.
      if (rc == 0) g_ImageDB.SetProcessedLineInfo(PROCESS_LINE_INFO{y + count, page});
    }
    // Marks the page complete, which PageStream waits for before it finishes its encoder. After a
    // failed write the page is left unmarked and uncounted.
    if (rc != 0 || g_ImageDB.SetEnableReadXferData() != 0) break;
    ++pages_scanned_;
  }
}

}  // namespace korval::tool
