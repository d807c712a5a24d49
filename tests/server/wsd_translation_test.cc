// SPDX-License-Identifier: MIT
// The served scanner in WS-Scan's terms: sizes in 1/1000 inch that come
// back to the eSCL sizes they were made from, the capabilities and formats
// offered, a ticket as job settings, and the scanner's and jobs' states.
#include "server/wsd_translation.h"

#include <gtest/gtest.h>

#include <korval/result_codes.h>

namespace korval::server {
namespace {

TEST(WsdTranslationTest, EverySizeComesBackFromThousandthsOfAnInch) {
  // A client that sends the area it was offered back gets the eSCL area.
  for (std::uint32_t units = 0; units <= 30000; ++units) {
    ASSERT_EQ(UnitsOfThousandths(ThousandthsOfUnits(units)), units) << units;
  }
  EXPECT_EQ(ThousandthsOfUnits(2551), 8503u);  // 216 mm
  EXPECT_EQ(ThousandthsOfUnits(3508), 11693u);  // 297 mm
}

escl::InputCaps Input(std::uint32_t width, std::uint32_t height) {
  escl::InputCaps input;
  input.min_width = input.min_height = 12;
  input.max_width = width;
  input.max_height = height;
  input.resolutions = {100, 300, 600};
  input.color_modes = {escl::ColorMode::kGrayscale8, escl::ColorMode::kRgb24};
  input.document_formats = {"image/png", "image/jpeg", "image/tiff", "application/pdf"};
  return input;
}

TEST(WsdTranslationTest, CapabilitiesInWsScanTerms) {
  escl::DeviceCaps caps;
  caps.has_platen = false;
  caps.has_feeder = caps.has_duplex = true;
  caps.feeder = Input(2551, 4205);
  caps.duplex = Input(2551, 3508);
  const wsd::ScannerCaps out = WsdCapsOf(caps);
  EXPECT_EQ(out.formats, (std::vector<std::string>{"png", "jfif", "tiff-single-uncompressed"}));
  EXPECT_FALSE(out.has_platen);
  ASSERT_TRUE(out.has_adf && out.adf_duplex);
  EXPECT_EQ(out.adf_front.max_height, 14017u);
  EXPECT_EQ(out.adf_back.max_height, 11693u);
  // The smallest area is never below eSCL's: 12/300 inch is 40/1000.
  EXPECT_EQ(out.adf_front.min_width, 40u);
  EXPECT_EQ(out.adf_front.optical_resolution, 600u);
  EXPECT_EQ(out.adf_front.colors, (std::vector<wsd::ColorMode>{wsd::ColorMode::kGrayscale8, wsd::ColorMode::kRgb24}));
  EXPECT_EQ(MimeTypeOfWsdFormat("jfif"), "image/jpeg");
  EXPECT_EQ(MimeTypeOfWsdFormat("pdf-a"), "");
}

TEST(WsdTranslationTest, TicketAsJobSettings) {
  wsd::ScanTicket asked;
  asked.source = wsd::InputSource::kAdfDuplex;
  asked.front.color = wsd::ColorMode::kGrayscale8;
  wsd::ScanTicket resolved = asked;
  resolved.format = "png";
  resolved.front.x_resolution = resolved.front.y_resolution = 300;
  resolved.front.region = wsd::Region{1000, 0, 8503, 11693};
  resolved.back = resolved.front;
  JobSettings settings;
  std::string why;
  ASSERT_TRUE(SettingsOfTicket(asked, resolved, &settings, &why)) << why;
  EXPECT_EQ(settings.input, JobInput::kFeeder);
  EXPECT_TRUE(settings.duplex);
  EXPECT_EQ(settings.mode, sim::ScanMode::kGray);
  EXPECT_EQ(settings.format, "image/png");
  ASSERT_TRUE(settings.region.has_value());
  EXPECT_EQ(settings.region->x_offset, 300u);
  EXPECT_EQ(settings.region->width, 2551u);
  EXPECT_EQ(settings.region->height, 3508u);
  // A back asked for with other settings than the front cannot be scanned.
  asked.back = asked.front;
  asked.back->color = wsd::ColorMode::kRgb24;
  EXPECT_FALSE(SettingsOfTicket(asked, resolved, &settings, &why));
  EXPECT_NE(why.find("MediaBack"), std::string::npos);
}

TEST(WsdTranslationTest, ScannerStateAndReasons) {
  struct Case {
    KULONG live, condition;
    bool job_runs;
    wsd::ScannerState state;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {0, 0, false, wsd::ScannerState::kIdle, {}},
      {0, 0, true, wsd::ScannerState::kProcessing, {}},
      {IDB_ERR_DEVICE_BUSY, IDB_ERR_DEVICE_BUSY, false, wsd::ScannerState::kProcessing, {}},
      {IDB_ERR_COVER_OPEN, IDB_ERR_COVER_OPEN, false, wsd::ScannerState::kStopped, {"CoverOpen"}},
      // What stopped the last job: the scanner is idle again.
      {0, IDB_ERR_PAPER_JAM, false, wsd::ScannerState::kIdle, {"MediaJam"}},
      {0, IDB_ERR_DOUBLE_FEED, false, wsd::ScannerState::kIdle, {"MultipleFeedError"}},
      {0, IDB_ERR_DEVICE_GONE, false, wsd::ScannerState::kIdle, {}},
  };
  for (const Case& c : cases) {
    ScannerView view;
    view.live_condition = c.live;
    view.condition = c.condition;
    if (c.job_runs) view.jobs.push_back(JobView{"k", 1, JobState::kProcessing, 0, 0, 1});
    const wsd::ScannerStatus status = WsdStatusOf(view, "2027-01-05T00:00:00Z");
    EXPECT_EQ(status.state, c.state) << c.live << " " << c.condition;
    EXPECT_EQ(status.reasons, c.reasons) << c.live << " " << c.condition;
  }
}

TEST(WsdTranslationTest, JobStatesAndReasons) {
  JobView job{"k", 7, JobState::kCanceled, 10, 2, 3};
  job.canceled_at_device = true;
  wsd::JobStatus status = WsdJobOf(job, 1767571200);
  EXPECT_EQ(status.id, 7u);
  EXPECT_EQ(status.state, wsd::JobState::kCanceled);
  EXPECT_EQ(status.reasons, std::vector<std::string>{"JobCanceledAtDevice"});
  EXPECT_EQ(status.scans_completed, 2u);
  EXPECT_EQ(status.created_time, "2026-01-04T23:59:50Z");
  job = JobView{"k", 8, JobState::kAborted, 0, 1, 3};
  job.condition = IDB_ERR_PAPER_JAM;
  EXPECT_EQ(WsdJobOf(job, 0).reasons, std::vector<std::string>{"ScannerStopped"});
  job.condition = 0;
  EXPECT_EQ(WsdJobOf(job, 0).reasons, std::vector<std::string>{"ImageTransferError"});
  EXPECT_TRUE(WsdJobOf(JobView{"k", 9, JobState::kCompleted, 0, 3, 3}, 0).reasons.empty());
}

}  // namespace
}  // namespace korval::server
