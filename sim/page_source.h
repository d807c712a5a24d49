// SPDX-License-Identifier: MIT
// Where the simulated scanner's pages come from. The scanning thread asks a
// page source for one side of one sheet at a time, in batches of scan lines
// from the top, so a page streams into the library without the whole page
// (or a whole decoded document) being held beside it.
//
// Lines are packed in the layout a scanner delivers: 1-bit samples MSB
// first with 1 = white, 8-bit samples, or 16-bit little-endian samples;
// colour as red, green, blue.
//
// A source is used by one scanning thread at a time.
#ifndef KORVAL_SIM_PAGE_SOURCE_H_
#define KORVAL_SIM_PAGE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/scan_settings.h"
#include "sim/test_page.h"

namespace korval::sim {

// One side of one sheet, as the scanner is set to read it.
struct PageRequest {
  std::uint32_t page = 1;   // page of the job, from 1
  std::uint32_t sheet = 1;  // sheet of the job, from 1 (one page a sheet unless duplex)
  bool back = false;        // the back side of a duplex sheet
  // The side comes from the feeder: each front side takes the next sheet
  // of its stack. Otherwise it lies on the platen (or in the film unit),
  // and every scan reads the same page.
  bool feeder = false;
  std::uint32_t width_pixels = 0;
  std::uint32_t height_lines = 0;
  std::uint32_t dpi = 0;
  ScanMode mode = ScanMode::kColor;
  // The scan area on the source, in millimetres from its top-left corner.
  double left_mm = 0.0;
  double top_mm = 0.0;
};

// A condition of the device that stopped a scan, as a real scanner reports
// it; each front end answers it in its protocol's terms.
enum class DeviceCondition {
  kNone,
  kJammed,       // paper jam
  kNoDocuments,  // the feeder is empty
  kCoverOpen,    // a cover or the feeder's door is open
  kBusy,         // the device is in use elsewhere
  kIoError,      // the device failed or went away
};

class PageSource {
 public:
  virtual ~PageSource() = default;

  // Called on the scanning thread once before the job's first side, with
  // the job's checked settings: a real device takes them over here. False
  // with `*error` set stops the scan before any page.
  virtual bool PrepareJob(const ScanSettings& settings, std::string* error) {
    (void)settings;
    (void)error;
    return true;
  }
  // Called on the scanning thread once the job has ended, however it ended.
  virtual void EndJob() {}

  // Prepares the side `request` describes. False with `*error` set when it
  // cannot be produced (the scan then stops with that reason).
  virtual bool BeginPage(const PageRequest& request, std::string* error) = 0;
  // Writes lines `first` .. `first + count - 1` of the prepared side into
  // `out`, `line_bytes` bytes each (the packed width of the request). Lines
  // are asked for in order from the top. False with `*error` set on failure.
  virtual bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                         std::string* error) = 0;
  // The side is done (read to the end, or abandoned).
  virtual void EndPage() {}

  // The size of the side BeginPage prepared, where the source decides it
  // itself (a real scanner knows its frame only once it has started). The
  // scan image is allocated to this size and ReadLines is asked for lines
  // of that width. A source that keeps the request's size leaves both.
  virtual void PreparedSize(std::uint32_t* width_pixels, std::uint32_t* height_lines) const {
    (void)width_pixels;
    (void)height_lines;
  }

  // Whether the feeder holds another sheet for the next front side. A
  // source without a stack of its own (the test page) always has one; the
  // job's page count then decides when the feeder is empty.
  virtual bool FeederHasSheet() const { return true; }
  // Whether the feeder holds a stack of the source's own (the user's
  // documents): a feeder job then scans until the stack is empty rather
  // than a page count of the front end's.
  virtual bool HoldsStack() const { return false; }
  // Puts the whole stack back into the feeder (a job that starts with the
  // stack empty).
  virtual void RefillFeeder() {}
  // The job has ended having handed out its sheets up to `sheet` (0: none):
  // the sheets taken after it (scanned ahead, not handed out) go back on
  // top of the stack in their order, for the next job. Called from the
  // controlling thread once the scanning thread has left.
  virtual void ReturnSheetsAfter(std::uint32_t sheet) { (void)sheet; }

  // Where the source's notices go: lines for the user about the paper that
  // are no failure ("PATH: not a document, skipped"). Without a hook a
  // source writes them to stderr. Set before the first job; the hook is
  // called from the scanning thread and from the one that refills the
  // feeder.
  using NoticeHook = std::function<void(const std::string& line)>;
  virtual void SetNoticeHook(NoticeHook hook) { (void)hook; }

  // Called from the controlling thread when the scan is cancelled, while
  // the scanning thread may be waiting inside the source: a real device
  // stops its read so that the thread can leave.
  virtual void Abort() {}
  // The device's condition that stopped the last job, kNone when nothing
  // did; may be asked from any thread.
  virtual DeviceCondition Condition() const { return DeviceCondition::kNone; }
};

// The most sheets one feeder job (a SANE batch, an eSCL job) takes from a
// source that holds its own stack: the stack ends the job first unless it
// holds more. A job that stops here says so (ScanStop::sheet_limit); the
// next one goes on with the sheets left.
constexpr std::uint32_t kStackJobSheets = 5000;

// The synthetic test page (test_page.h) as a page source.
std::unique_ptr<PageSource> MakeTestPageSource();

}  // namespace korval::sim

#endif  // KORVAL_SIM_PAGE_SOURCE_H_
