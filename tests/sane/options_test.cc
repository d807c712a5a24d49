// SPDX-License-Identifier: MIT
// Option values against their constraints, the flags front ends reload
// on, and the settings and parameters the options give.
#include <gtest/gtest.h>

#include <sane/sane.h>

#include <korval/result_codes.h>

#include <cstring>
#include <string>

#include "sane/constraint.h"
#include "sane/options.h"
#include "sane/status_map.h"
#include "buffers/case_name.h"

namespace korval::sane {
namespace {

sim::DeviceInfo ExampleDevice() {
  sim::DeviceInfo device;
  device.product = "test";
  device.resolutions = {75, 100, 150, 300, 600};
  device.modes = {sim::ScanMode::kBlackWhite, sim::ScanMode::kGray, sim::ScanMode::kColor, sim::ScanMode::kGray16,
                  sim::ScanMode::kColor48};
  device.platen_width_mm = 216;
  device.platen_height_mm = 297;
  return device;
}

struct WordCase {
  const char* name;
  SANE_Int option;
  SANE_Word value;
  SANE_Status status;
  SANE_Word stored;  // value read back (and written back into the caller's word)
  SANE_Int info;
};

class WordOptionTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordOptionTest, SetsRoundsOrRefuses) {
  const WordCase& c = GetParam();
  sim::DeviceInfo device = ExampleDevice();
  OptionSet options(device);
  if (c.option == kOptionPageCount) {
    char adf[] = "ADF";
    ASSERT_EQ(options.Control(kOptionSource, SANE_ACTION_SET_VALUE, adf, nullptr), SANE_STATUS_GOOD);
  }
  SANE_Word before = 0;
  ASSERT_EQ(options.Control(c.option, SANE_ACTION_GET_VALUE, &before, nullptr), SANE_STATUS_GOOD);
  SANE_Word value = c.value;
  SANE_Int info = -1;
  EXPECT_EQ(options.Control(c.option, SANE_ACTION_SET_VALUE, &value, &info), c.status);
  SANE_Word after = 0;
  ASSERT_EQ(options.Control(c.option, SANE_ACTION_GET_VALUE, &after, nullptr), SANE_STATUS_GOOD);
  if (c.status == SANE_STATUS_GOOD) {
    EXPECT_EQ(after, c.stored);
    EXPECT_EQ(value, c.stored);
    EXPECT_EQ(info, c.info);
  } else {
    EXPECT_EQ(after, before) << "a refused value must change nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordOptionTest,
    ::testing::Values(
        WordCase{"ListedResolution", kOptionResolution, 300, SANE_STATUS_GOOD, 300, SANE_INFO_RELOAD_PARAMS},
        WordCase{"ResolutionBetweenEntriesTakesTheNearest", kOptionResolution, 290, SANE_STATUS_GOOD, 300,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        // Outside the list's span too: the nearest entry, as SANE's own
        // backends snap a word-list value (75 ... 600 here).
        WordCase{"ResolutionBelowTheListTakesTheLowest", kOptionResolution, 74, SANE_STATUS_GOOD, 75,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"ResolutionZeroTakesTheLowest", kOptionResolution, 0, SANE_STATUS_GOOD, 75,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"NegativeResolutionTakesTheLowest", kOptionResolution, -300, SANE_STATUS_GOOD, 75,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"ResolutionAboveTheListTakesTheHighest", kOptionResolution, 601, SANE_STATUS_GOOD, 600,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"ResolutionFarAboveTheListTakesTheHighest", kOptionResolution, 2400, SANE_STATUS_GOOD, 600,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"LargestWordTakesTheHighest", kOptionResolution, 0x7fffffff, SANE_STATUS_GOOD, 600,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"SmallestWordTakesTheLowest", kOptionResolution, -0x7fffffff - 1, SANE_STATUS_GOOD, 75,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"ResolutionHalfwayTakesTheFirstOfTheTwo", kOptionResolution, 125, SANE_STATUS_GOOD, 100,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"DepthSixteen", kOptionDepth, 16, SANE_STATUS_GOOD, 16, SANE_INFO_RELOAD_PARAMS},
        WordCase{"DepthAboveTheListTakesSixteen", kOptionDepth, 32, SANE_STATUS_GOOD, 16,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"DepthBelowTheListTakesEight", kOptionDepth, 1, SANE_STATUS_GOOD, 8,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"AreaInsideThePlaten", kOptionBottomRightX, SANE_FIX(100.5), SANE_STATUS_GOOD, SANE_FIX(100.5),
                 SANE_INFO_RELOAD_PARAMS},
        WordCase{"AreaAtThePlatenEdge", kOptionBottomRightY, SANE_FIX(297), SANE_STATUS_GOOD, SANE_FIX(297),
                 SANE_INFO_RELOAD_PARAMS},
        // Outside a range: its nearest end, reported as inexact.
        WordCase{"AreaBeyondThePlatenIsCutAtItsEdge", kOptionBottomRightX, SANE_FIX(216.5), SANE_STATUS_GOOD,
                 SANE_FIX(216), SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"NegativeCornerBecomesZero", kOptionTopLeftY, SANE_FIX(-1), SANE_STATUS_GOOD, 0,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"OrientationSeven", kOptionOrientation, 7, SANE_STATUS_GOOD, 7, SANE_INFO_RELOAD_PARAMS},
        WordCase{"OrientationEightBecomesSeven", kOptionOrientation, 8, SANE_STATUS_GOOD, 7,
                 SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        WordCase{"PageCountChangesNoParameters", kOptionPageCount, 5, SANE_STATUS_GOOD, 5, 0},
        WordCase{"PageCountZeroBecomesOne", kOptionPageCount, 0, SANE_STATUS_GOOD, 1, SANE_INFO_INEXACT},
        WordCase{"PageCountAboveTheFeederBecomesItsMost", kOptionPageCount, 1000, SANE_STATUS_GOOD, kMaxFeederPages,
                 SANE_INFO_INEXACT},
        WordCase{"OptionCountIsReadOnly", kOptionCount, 3, SANE_STATUS_INVAL, 0, 0}),
    korval::testing::CaseName());

struct StringCase {
  const char* name;
  const char* value;
  SANE_Status status;
  const char* stored;
  SANE_Int info;
};

class ModeOptionTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(ModeOptionTest, TakesAListedNameOrAUniquePrefix) {
  const StringCase& c = GetParam();
  sim::DeviceInfo device = ExampleDevice();
  OptionSet options(device);
  char value[32] = {};
  std::strncpy(value, c.value, sizeof value - 1);
  SANE_Int info = -1;
  EXPECT_EQ(options.Control(kOptionMode, SANE_ACTION_SET_VALUE, value, &info), c.status);
  char after[32] = {};
  ASSERT_EQ(options.Control(kOptionMode, SANE_ACTION_GET_VALUE, after, nullptr), SANE_STATUS_GOOD);
  EXPECT_STREQ(after, c.stored);
  if (c.status == SANE_STATUS_GOOD) {
    EXPECT_EQ(info, c.info);
  }
}

constexpr SANE_Int kModeChanged = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeOptionTest,
    ::testing::Values(StringCase{"Exact", "Gray", SANE_STATUS_GOOD, "Gray", kModeChanged},
                      StringCase{"Unchanged", "Color", SANE_STATUS_GOOD, "Color", 0},
                      StringCase{"OtherCase", "lineart", SANE_STATUS_GOOD, "Lineart", kModeChanged | SANE_INFO_INEXACT},
                      StringCase{"Prefix", "gr", SANE_STATUS_GOOD, "Gray", kModeChanged | SANE_INFO_INEXACT},
                      StringCase{"Unknown", "Halftone", SANE_STATUS_INVAL, "Color", 0},
                      StringCase{"Empty", "", SANE_STATUS_INVAL, "Color", 0}),
    korval::testing::CaseName());

TEST(OptionSetTest, ModeAndSourceSwitchTheOptionsTheyGovern) {
  sim::DeviceInfo device = ExampleDevice();
  OptionSet options(device);
  auto active = [&](SANE_Int index) { return SANE_OPTION_IS_ACTIVE(options.Descriptor(index)->cap); };
  EXPECT_TRUE(active(kOptionDepth));
  EXPECT_FALSE(active(kOptionPageCount));
  char lineart[] = "Lineart", adf[] = "ADF";
  ASSERT_EQ(options.Control(kOptionMode, SANE_ACTION_SET_VALUE, lineart, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(options.Control(kOptionSource, SANE_ACTION_SET_VALUE, adf, nullptr), SANE_STATUS_GOOD);
  EXPECT_FALSE(active(kOptionDepth));
  EXPECT_TRUE(active(kOptionPageCount));
  SANE_Word depth = 16;
  EXPECT_EQ(options.Control(kOptionDepth, SANE_ACTION_SET_VALUE, &depth, nullptr), SANE_STATUS_INVAL)
      << "an inactive option cannot be set";
  EXPECT_EQ(options.Descriptor(kOptionTotal), nullptr);
  EXPECT_EQ(options.Descriptor(-1), nullptr);
  EXPECT_EQ(options.Control(kGroupGeometry, SANE_ACTION_GET_VALUE, &depth, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options.Control(kOptionResolution, SANE_ACTION_SET_AUTO, nullptr, nullptr), SANE_STATUS_INVAL);
}

TEST(OptionSetTest, DeviceWithoutSixteenBitModesOffersOnlyEightBits) {
  sim::DeviceInfo device = ExampleDevice();
  device.modes = {sim::ScanMode::kGray, sim::ScanMode::kColor};
  OptionSet options(device);
  const SANE_Option_Descriptor* mode = options.Descriptor(kOptionMode);
  EXPECT_STREQ(mode->constraint.string_list[0], "Gray");
  EXPECT_STREQ(mode->constraint.string_list[1], "Color");
  EXPECT_EQ(mode->constraint.string_list[2], nullptr);
  EXPECT_FALSE(SANE_OPTION_IS_ACTIVE(options.Descriptor(kOptionDepth)->cap));
}

struct SettingsCase {
  const char* name;
  const char* mode;
  SANE_Word depth;
  SANE_Word orientation;
  sim::ScanMode expected_mode;
  SANE_Frame format;
  SANE_Int bits;
  bool transposed;
};

class SettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTest, OptionsGiveTheScanAndItsEstimatedParameters) {
  const SettingsCase& c = GetParam();
  sim::DeviceInfo device = ExampleDevice();
  OptionSet options(device);
  char mode[16] = {};
  std::strncpy(mode, c.mode, sizeof mode - 1);
  SANE_Word resolution = 150, depth = c.depth, orientation = c.orientation;
  // The corners in reverse order still describe a 60 x 40 mm area.
  SANE_Word left = SANE_FIX(70), right = SANE_FIX(10), top = SANE_FIX(5), bottom = SANE_FIX(45);
  ASSERT_EQ(options.Control(kOptionResolution, SANE_ACTION_SET_VALUE, &resolution, nullptr), SANE_STATUS_GOOD);
  if (depth != 0) {
    ASSERT_EQ(options.Control(kOptionDepth, SANE_ACTION_SET_VALUE, &depth, nullptr), SANE_STATUS_GOOD);
  }
  ASSERT_EQ(options.Control(kOptionMode, SANE_ACTION_SET_VALUE, mode, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(options.Control(kOptionOrientation, SANE_ACTION_SET_VALUE, &orientation, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(options.Control(kOptionTopLeftX, SANE_ACTION_SET_VALUE, &left, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(options.Control(kOptionBottomRightX, SANE_ACTION_SET_VALUE, &right, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(options.Control(kOptionTopLeftY, SANE_ACTION_SET_VALUE, &top, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(options.Control(kOptionBottomRightY, SANE_ACTION_SET_VALUE, &bottom, nullptr), SANE_STATUS_GOOD);

  sim::ScanSettings settings = options.Settings();
  EXPECT_EQ(settings.mode, c.expected_mode);
  EXPECT_EQ(settings.dpi, 150u);
  EXPECT_DOUBLE_EQ(settings.width_mm, 60.0);
  EXPECT_DOUBLE_EQ(settings.height_mm, 40.0);
  EXPECT_EQ(settings.pages, 1u);
  EXPECT_EQ(settings.orientation, static_cast<std::uint32_t>(c.orientation));

  SANE_Parameters parameters = options.Estimate();
  const SANE_Int width = 354, height = 236;  // 60 and 40 mm at 150 dpi
  EXPECT_EQ(parameters.format, c.format);
  EXPECT_EQ(parameters.depth, c.bits);
  EXPECT_EQ(parameters.last_frame, SANE_TRUE);
  EXPECT_EQ(parameters.pixels_per_line, c.transposed ? height : width);
  EXPECT_EQ(parameters.lines, c.transposed ? width : height);
  const SANE_Int channels = c.format == SANE_FRAME_RGB ? 3 : 1;
  EXPECT_EQ(parameters.bytes_per_line, (parameters.pixels_per_line * c.bits * channels + 7) / 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTest,
    ::testing::Values(
        SettingsCase{"Lineart", "Lineart", 0, 0, sim::ScanMode::kBlackWhite, SANE_FRAME_GRAY, 1, false},
        SettingsCase{"Gray", "Gray", 8, 1, sim::ScanMode::kGray, SANE_FRAME_GRAY, 8, false},
        SettingsCase{"Gray16", "Gray", 16, 4, sim::ScanMode::kGray16, SANE_FRAME_GRAY, 16, true},
        SettingsCase{"Color", "Color", 8, 3, sim::ScanMode::kColor, SANE_FRAME_RGB, 8, false},
        SettingsCase{"Color48Transposed", "Color", 16, 7, sim::ScanMode::kColor48, SANE_FRAME_RGB, 16, true}),
    korval::testing::CaseName());

TEST(OptionSetTest, FeederScansThePageCount) {
  sim::DeviceInfo device = ExampleDevice();
  OptionSet options(device);
  char adf[] = "adf";
  SANE_Int info = 0;
  ASSERT_EQ(options.Control(kOptionSource, SANE_ACTION_SET_VALUE, adf, &info), SANE_STATUS_GOOD);
  EXPECT_STREQ(adf, "ADF") << "the list's spelling is written back";
  // The other options follow the source, and so may the parameters.
  EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT);
  SANE_Word pages = 7;
  ASSERT_EQ(options.Control(kOptionPageCount, SANE_ACTION_SET_VALUE, &pages, nullptr), SANE_STATUS_GOOD);
  EXPECT_TRUE(options.FromFeeder());
  EXPECT_EQ(options.Settings().pages, 7u);
}

// A device with a platen and a film unit of their own.
sim::DeviceInfo PlatenAndFilmDevice() {
  sim::DeviceInfo device;
  sim::SourceCaps platen;
  platen.resolutions = {75, 150, 300};
  platen.modes = {sim::ScanMode::kBlackWhite, sim::ScanMode::kGray, sim::ScanMode::kColor};
  platen.width_mm = 216;
  platen.height_mm = 297;
  platen.preview_dpi = 75;
  sim::SourceCaps film;
  film.source = sim::Source::kFilm;
  film.resolutions = {300, 1200};
  film.modes = {sim::ScanMode::kGray, sim::ScanMode::kColor, sim::ScanMode::kColor48};
  film.width_mm = 26;
  film.height_mm = 190.5;
  film.preview_dpi = 300;
  device.sources = {platen, film};
  return device;
}

TEST(OptionSetTest, ConstraintsAndValuesFollowTheChosenSource) {
  sim::DeviceInfo device = PlatenAndFilmDevice();
  OptionSet options(device);
  const SANE_Option_Descriptor* source = options.Descriptor(kOptionSource);
  EXPECT_STREQ(source->constraint.string_list[0], "Flatbed");
  EXPECT_STREQ(source->constraint.string_list[1], "Transparency Adapter");
  EXPECT_EQ(source->constraint.string_list[2], nullptr) << "only the device's sources";
  EXPECT_FALSE(SANE_OPTION_IS_ACTIVE(options.Descriptor(kOptionDepth)->cap)) << "no 16 bits on this platen";
  SANE_Word resolution = 150, preview = SANE_TRUE;
  ASSERT_EQ(options.Control(kOptionResolution, SANE_ACTION_SET_VALUE, &resolution, nullptr), SANE_STATUS_GOOD);
  char lineart[] = "Lineart";
  ASSERT_EQ(options.Control(kOptionMode, SANE_ACTION_SET_VALUE, lineart, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(options.Control(kOptionPreview, SANE_ACTION_SET_VALUE, &preview, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(options.Settings().dpi, 75u) << "the platen's preview resolution";

  char film[] = "Transparency Adapter";
  SANE_Int info = 0;
  ASSERT_EQ(options.Control(kOptionSource, SANE_ACTION_SET_VALUE, film, &info), SANE_STATUS_GOOD);
  EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
  const SANE_Option_Descriptor* dpi = options.Descriptor(kOptionResolution);
  EXPECT_EQ(dpi->constraint.word_list[0], 2);
  EXPECT_EQ(dpi->constraint.word_list[1], 300);
  EXPECT_EQ(options.Descriptor(kOptionBottomRightX)->constraint.range->max, SANE_FIX(26));
  EXPECT_EQ(options.Descriptor(kOptionBottomRightY)->constraint.range->max, SANE_FIX(190.5));
  EXPECT_TRUE(SANE_OPTION_IS_ACTIVE(options.Descriptor(kOptionDepth)->cap)) << "the film unit scans 16 bits";
  SANE_Word value = 0;
  ASSERT_EQ(options.Control(kOptionResolution, SANE_ACTION_GET_VALUE, &value, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(value, 300) << "moved to the nearest the film unit offers";
  char mode[16] = {};
  ASSERT_EQ(options.Control(kOptionMode, SANE_ACTION_GET_VALUE, mode, nullptr), SANE_STATUS_GOOD);
  EXPECT_STREQ(mode, "Color") << "the film unit has no line art";
  ASSERT_EQ(options.Control(kOptionBottomRightX, SANE_ACTION_GET_VALUE, &value, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(value, SANE_FIX(26)) << "the whole area stays the whole area";

  const sim::ScanSettings settings = options.Settings();
  EXPECT_EQ(settings.source, sim::Source::kFilm);
  EXPECT_EQ(settings.dpi, 300u) << "the film unit's preview resolution";
  EXPECT_EQ(settings.pages, 1u);
  preview = SANE_FALSE;
  resolution = 1200;
  ASSERT_EQ(options.Control(kOptionPreview, SANE_ACTION_SET_VALUE, &preview, nullptr), SANE_STATUS_GOOD);
  ASSERT_EQ(options.Control(kOptionResolution, SANE_ACTION_SET_VALUE, &resolution, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(options.Settings().dpi, 1200u);
}

struct StatusCase {
  KULONG code;
  SANE_Status status;
};

TEST(StatusMapTest, EveryCodeHasTheNearestStatus) {
  const StatusCase cases[] = {
      {0, SANE_STATUS_GOOD},
      {IDB_ERR_BLOCKED, SANE_STATUS_CANCELLED},
      {IDB_ERR_IMAGE_BUSY, SANE_STATUS_DEVICE_BUSY},
      {IDB_ERR_XFER_GLOBAL_ALLOC, SANE_STATUS_NO_MEM},
      {PDB_ERR_LIST_ALLOC, SANE_STATUS_NO_MEM},
      {IDB_ERR_RING_READ_TIMEOUT, SANE_STATUS_IO_ERROR},
      {IDB_ERR_XFER_SAVE, SANE_STATUS_IO_ERROR},
      {PDB_ERR_IPM_FILE, SANE_STATUS_IO_ERROR},
      {PDB_ERR_OUT_OF_RANGE, SANE_STATUS_INVAL},
      {IDB_ERR_ALLOC_BITS, SANE_STATUS_INVAL},
      {PDB_ERR_NOT_DEFINED, SANE_STATUS_UNSUPPORTED},
      {0x12345, SANE_STATUS_IO_ERROR},  // no such code
  };
  for (const StatusCase& c : cases) EXPECT_EQ(StatusOf(c.code), c.status) << std::hex << c.code;
  // Every code of the table maps to a failure.
  for (const ResultCodeInfo& info : kResultCodes) EXPECT_NE(StatusOf(info.value), SANE_STATUS_GOOD) << info.name;
}

}  // namespace
}  // namespace korval::sane
