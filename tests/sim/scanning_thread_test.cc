// SPDX-License-Identifier: MIT
// The simulated scanner as a front end drives it: load the device, check
// settings, start the scanning thread, read the pages row by row while
// they are written, cancel, end.
#include <gtest/gtest.h>

#include <korval/image_db.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "buffers/case_name.h"
#include "sim/embedded_device.h"
#include "sim/page_reader.h"
#include "sim/scanning_thread.h"
#include "sim/sim_device.h"
#include "sim/small_scan.h"
#include "sim/test_page.h"

namespace korval::sim {
namespace {

// Scans run on the example device and are read back while the scanning thread is still producing
// them. Settings pass through CheckSettings, which fills in the page size that both the scanner
// and the expected TestPage use. For each page the reader opens it, takes its rows, waits for the
// page to be complete and closes it before going on to the next. The device is shared by the tests
// of a suite, and the cancel flag lives in the global g_ImageDB, so one test can affect the next
// unless it is reset.
class ScanningThreadTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite, so the suites derived from this class load a device of
  // their own. Each call overwrites the pointers left over from the teardown before it.
  static void SetUpTestSuite() {
    embedded_ = new EmbeddedDevice;
    device_ = new DeviceInfo;
    std::string error;
    ASSERT_TRUE(LoadExampleDevice(embedded_, device_, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete device_;
    delete embedded_;
  }
  // The cancel test ends with the flag still set, and a scan started after it would find itself
  // cancelled.
  void SetUp() override { g_ImageDB.ResetCancelFlag(); }

  static EmbeddedDevice* embedded_;
  static DeviceInfo* device_;
};

EmbeddedDevice* ScanningThreadTest::embedded_ = nullptr;
DeviceInfo* ScanningThreadTest::device_ = nullptr;

TEST_F(ScanningThreadTest, DeviceOffersWhatItsSpecificationLists) {
  EXPECT_EQ(device_->product, "KORVAL DS-1");
  EXPECT_EQ(device_->resolutions, (std::vector<std::uint32_t>{75, 100, 150, 200, 300, 600, 1200}));
  EXPECT_EQ(device_->modes.size(), 5u);
  EXPECT_DOUBLE_EQ(device_->platen_width_mm, 216.0);
  EXPECT_DOUBLE_EQ(device_->platen_height_mm, 297.0);
}

struct RefusalCase {
  const char* name;
  std::uint32_t dpi;
  double width_mm;
  std::uint32_t orientation;
  const char* message;
};

class SettingsRefusalTest : public ScanningThreadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SettingsRefusalTest, NamesTheCapabilityValues) {
  ScanSettings settings = SmallScan(ScanMode::kGray, 1);
  // These three values replace those of a valid small scan, so a refusal comes from the one value
  // the case puts out of range.
  settings.dpi = GetParam().dpi;
  settings.width_mm = GetParam().width_mm;
  settings.orientation = GetParam().orientation;
  DeviceSettings page;
  std::string error;
  EXPECT_FALSE(CheckSettings(settings, *device_, &page, &error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Each message must state what is allowed, not just that the value is wrong. 216.5 mm is only half
// a millimetre over the platen's 216.0, and 8 is the first orientation past 0..7.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRefusalTest,
    ::testing::Values(RefusalCase{"Resolution", 123, 60, 0, "75, 100, 150, 200, 300, 600, 1200"},
                      RefusalCase{"WiderThanThePlaten", 75, 216.5, 0, "platen of 216.0 x 297.0 mm"},
                      RefusalCase{"Orientation", 75, 60, 8, "orientation must be 0..7"}),
    korval::testing::CaseName());

struct PagesCase {
  const char* name;
  ScanMode mode;
  std::uint32_t pages;
};

class ScanningThreadPagesTest : public ScanningThreadTest, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(ScanningThreadPagesTest, EveryPageArrivesRowByRowAsRendered) {
  const PagesCase& c = GetParam();
  ScanSettings settings = SmallScan(c.mode, c.pages);
  DeviceSettings page;
  std::string error;
  ASSERT_TRUE(CheckSettings(settings, *device_, &page, &error)) << error;
  // Atomic, because the callback that stores the page number belongs to the scan, which runs
  // beside this thread.
  std::atomic<std::uint32_t> reported{0};
  ScanningThread scanner;
  ASSERT_TRUE(scanner.Start(settings, page, [&](std::uint32_t number) { reported = number; }));
  // The first session has not been ended yet, so a second Start returns false and leaves the
  // running scan as it is.
  EXPECT_FALSE(scanner.Start(settings, page)) << "one session at a time";
  for (std::uint32_t number = 1; number <= c.pages; ++number) {
    PageReader reader;
    ASSERT_TRUE(reader.Open(number));
    ASSERT_EQ(reader.property().Width, page.width_pixels);
    ASSERT_EQ(reader.property().Height, page.height_lines);
    // The same size, mode and page number let the test render the page again by itself, so no
    // reference images are needed.
    TestPage expected(page.width_pixels, page.height_lines, c.mode, number);
    ASSERT_EQ(reader.RowBytes(), expected.BytesPerLine());
    std::vector<unsigned char> rows(reader.RowBytes() * 5), line(reader.RowBytes());
    std::uint32_t y = 0, count = 0;
    // A read may return fewer than five rows, so y advances by count. The loop ends both on a
    // failed read and at the end of the page; the row total and AllRead below tell the two apart.
    while (reader.ReadRows(rows.data(), 5, &count) && count > 0) {
      for (std::uint32_t i = 0; i < count; ++i, ++y) {
        expected.RenderLine(y, line.data());
        ASSERT_EQ(0, std::memcmp(rows.data() + i * line.size(), line.data(), line.size()))
            << "page " << number << " row " << y;
      }
    }
    EXPECT_EQ(y, page.height_lines);
    EXPECT_TRUE(reader.AllRead());
    // Closing comes only after the page is complete; the next turn of the loop then opens the page
    // that follows.
    ASSERT_TRUE(WaitForCompletePage());
    ASSERT_EQ(g_ImageDB.CloseXferImageData(), 0u);
  }
  // The totals are read after End, when the scanner no longer changes them.
  scanner.End();
  ScanProgress progress = scanner.Progress();
  EXPECT_TRUE(progress.finished);
  EXPECT_EQ(progress.pages_scanned, c.pages);
  EXPECT_EQ(reported.load(), c.pages);
  // Widening the line count first makes the multiplication run in 64 bits.
  const std::uint64_t page_bytes =
      std::uint64_t{page.height_lines} * TestPage(page.width_pixels, page.height_lines, c.mode, 1).BytesPerLine();
  EXPECT_EQ(progress.bytes_scanned, c.pages * page_bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanningThreadPagesTest,
                         ::testing::Values(PagesCase{"OneGrayPage", ScanMode::kGray, 1},
                                           PagesCase{"ThreeColourPages", ScanMode::kColor, 3},
                                           PagesCase{"TwoLineartPages", ScanMode::kBlackWhite, 2},
                                           PagesCase{"Color48", ScanMode::kColor48, 1}),
                         korval::testing::CaseName());

TEST_F(ScanningThreadTest, CancelStopsTheScannerAndTheReader) {
  // Fifty full-size colour pages are far more than can be scanned before the cancel a few lines
  // below.
  ScanSettings settings = SmallScan(ScanMode::kColor, 50);
  settings.dpi = 300;
  settings.width_mm = 210;
  settings.height_mm = 297;
  DeviceSettings page;
  std::string error;
  ASSERT_TRUE(CheckSettings(settings, *device_, &page, &error)) << error;
  ScanningThread scanner;
  ASSERT_TRUE(scanner.Start(settings, page));
  PageReader reader;
  ASSERT_TRUE(reader.Open(1));
  std::vector<unsigned char> row(reader.RowBytes());
  std::uint32_t count = 0;
  // One row in hand proves that the scan is under way, so the cancel hits a running scanner and an
  // open page.
  ASSERT_TRUE(reader.ReadRows(row.data(), 1, &count));
  // Cancel is static and needs no scanner object; the flag in g_ImageDB is set afterwards, as the
  // last check shows.
  ScanningThread::Cancel();
  // The reader gives up instead of waiting for rows that never come.
  while (reader.ReadRows(row.data(), 1, &count) && count > 0) {
  }
  scanner.End();
  ScanProgress progress = scanner.Progress();
  EXPECT_TRUE(progress.finished);
  EXPECT_LT(progress.pages_scanned, 50u);
  EXPECT_NE(g_ImageDB.GetCancelFlag(), 0);
}

}  // namespace
}  // namespace korval::sim
