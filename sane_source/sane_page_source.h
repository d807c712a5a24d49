// SPDX-License-Identifier: MIT
// A SANE device as the page source of a scan: the scanning thread's job
// settings become option values, each side is one frame (sane_start, its
// parameters decide the page's size, sane_read until its end), and the
// device's failures become the scan's reason and a device condition.
//
// Frames eSCL and the store cannot carry are refused with a reason: three
// frames a page (three-pass colour), frames of unknown length (hand
// scanners) and frames whose format or depth differs from the mode asked.
#ifndef KORVAL_SANE_SOURCE_SANE_PAGE_SOURCE_H_
#define KORVAL_SANE_SOURCE_SANE_PAGE_SOURCE_H_

#include <sane/sane.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sane_source/reader_threads.h"
#include "sane_source/sane_device.h"
#include "sane_source/sane_options.h"
#include "sim/page_source.h"

namespace korval::sane_source {

class SanePageSource : public sim::PageSource {
 public:
  // `device` is open and `offer` describes it; both outlive the source.
  SanePageSource(SaneDevice* device, const DeviceOffer* offer) : device_(device), offer_(offer) {}

  bool PrepareJob(const sim::ScanSettings& settings, std::string* error) override;
  void EndJob() override;
  bool BeginPage(const sim::PageRequest& request, std::string* error) override;
  void PreparedSize(std::uint32_t* width_pixels, std::uint32_t* height_lines) const override;
  bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string* error) override;
  void EndPage() override;
  bool FeederHasSheet() const override;
  void Abort() override;
  sim::DeviceCondition Condition() const override { return condition_; }

 private:
  // Starts the next frame; false with the status kept in `start_status_`.
  bool StartFrame() const;
  // Reads one whole line of the frame into line_.
  bool ReadLine(std::string* error);
  // sane_cancel, once the frame's reader has had time to settle.
  void CancelFrame();
  bool Fail(SANE_Status status, const std::string& what, std::string* error);

  SaneDevice* device_;
  const DeviceOffer* offer_;
  sim::ScanMode mode_ = sim::ScanMode::kColor;
  // Starting a feeder's frame is the only way to learn whether it holds a
  // sheet, so FeederHasSheet may start it ahead of BeginPage.
  mutable bool started_ = false;
  mutable SANE_Status start_status_ = SANE_STATUS_GOOD;
  // The backend's reader threads of the current frame, settled before
  // anything that stops them (CancelFrame, a frame's end).
  mutable ReaderThreads readers_;
  std::uint32_t sheets_ = 0;  // frames begun this job
  SANE_Parameters parameters_{};
  std::uint32_t lines_read_ = 0;  // of the current frame
  bool first_line_read_ = false;  // line_ holds the frame's first line, read by BeginPage
  std::vector<SANE_Byte> line_;  // one line as the device sends it
  mutable std::atomic<sim::DeviceCondition> condition_{sim::DeviceCondition::kNone};
};

}  // namespace korval::sane_source

#endif  // KORVAL_SANE_SOURCE_SANE_PAGE_SOURCE_H_
