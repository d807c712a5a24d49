// SPDX-License-Identifier: MIT
#include "sane/options.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sane/constraint.h"
#include "sim/session.h"

namespace korval::sane {

namespace {

constexpr const char* kLineart = SANE_VALUE_SCAN_MODE_LINEART;
constexpr const char* kGray = SANE_VALUE_SCAN_MODE_GRAY;
constexpr const char* kColor = SANE_VALUE_SCAN_MODE_COLOR;
constexpr const char* kFlatbed = "Flatbed";
constexpr const char* kFeeder = "ADF";
constexpr const char* kDuplex = "ADF Duplex";
constexpr const char* kFilm = "Transparency Adapter";

SANE_Int StringListSize(const std::vector<SANE_String_Const>& list) {
  std::size_t longest = 0;
  for (SANE_String_Const text : list) {
    if (text != nullptr) longest = std::max(longest, std::strlen(text));
  }
  return static_cast<SANE_Int>(longest + 1);
}

// Groups carry names too: strict front ends take an empty name for an
// invalid descriptor.
void Group(SANE_Option_Descriptor* option, const char* name, const char* title) {
  option->name = name;
  option->title = title;
  option->desc = "";
  option->type = SANE_TYPE_GROUP;
  option->cap = 0;
  option->size = 0;
  option->constraint_type = SANE_CONSTRAINT_NONE;
}

void Word(SANE_Option_Descriptor* option, const char* name, const char* title, const char* desc, SANE_Value_Type type,
          SANE_Unit unit) {
  option->name = name;
  option->title = title;
  option->desc = desc;
  option->type = type;
  option->unit = unit;
  option->size = sizeof(SANE_Word);
  option->cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
}

void Range(SANE_Option_Descriptor* option, SANE_Range* range, SANE_Word low, SANE_Word high, SANE_Word quant) {
  *range = SANE_Range{low, high, quant};
  option->constraint_type = SANE_CONSTRAINT_RANGE;
  option->constraint.range = range;
}

void SetActive(SANE_Option_Descriptor* option, bool active) {
  if (active) {
    option->cap &= ~SANE_CAP_INACTIVE;
  } else {
    option->cap |= SANE_CAP_INACTIVE;
  }
}


// The names SANE front ends know for each source.
struct SourceLabel {
  sim::Source source;
  const char* name;
};
constexpr SourceLabel kSourceLabels[] = {{sim::Source::kPlaten, kFlatbed},
                                         {sim::Source::kFeeder, kFeeder},
                                         {sim::Source::kDuplex, kDuplex},
                                         {sim::Source::kFilm, kFilm}};

// A device described only by its first source's values stands for a
// platen with a feeder that scans the same way.
std::vector<sim::SourceCaps> SourcesOf(const sim::DeviceInfo& device) {
  if (!device.sources.empty()) return device.sources;
  sim::SourceCaps platen;
  platen.resolutions = device.resolutions;
  platen.modes = device.modes;
  platen.width_mm = device.platen_width_mm;
  platen.height_mm = device.platen_height_mm;
  sim::SourceCaps feeder = platen;
  feeder.source = sim::Source::kFeeder;
  return {platen, feeder};
}

SANE_Word Nearest(const std::vector<SANE_Word>& word_list, SANE_Word value) {
  SANE_Word nearest = word_list.size() > 1 ? word_list[1] : 0;
  for (std::size_t i = 1; i < word_list.size(); ++i) {
    if (std::llabs(static_cast<long long>(word_list[i]) - value) < std::llabs(static_cast<long long>(nearest) - value)) {
      nearest = word_list[i];
    }
  }
  return nearest;
}

}  // namespace

OptionSet::OptionSet(const sim::DeviceInfo& device) {
  for (const sim::SourceCaps& caps : SourcesOf(device)) {
    for (const SourceLabel& label : kSourceLabels) {
      if (label.source == caps.source) {
        sources_.push_back(label.name);
        sources_caps_.push_back(caps);
      }
    }
  }
  sources_.push_back(nullptr);

  SANE_Option_Descriptor* d = descriptors_;
  Word(&d[kOptionCount], SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS, SANE_TYPE_INT,
       SANE_UNIT_NONE);
  d[kOptionCount].cap = SANE_CAP_SOFT_DETECT;
  d[kOptionCount].constraint_type = SANE_CONSTRAINT_NONE;
  words_[kOptionCount] = kOptionTotal;

  Group(&d[kGroupStandard], "standard", SANE_TITLE_STANDARD);
  Word(&d[kOptionMode], SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE, SANE_TYPE_STRING,
       SANE_UNIT_NONE);
  d[kOptionMode].constraint_type = SANE_CONSTRAINT_STRING_LIST;
  mode_ = kColor;

  Word(&d[kOptionDepth], SANE_NAME_BIT_DEPTH, SANE_TITLE_BIT_DEPTH, SANE_DESC_BIT_DEPTH, SANE_TYPE_INT,
       SANE_UNIT_BIT);
  d[kOptionDepth].constraint_type = SANE_CONSTRAINT_WORD_LIST;
  words_[kOptionDepth] = 8;

  Word(&d[kOptionResolution], SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION, SANE_DESC_SCAN_RESOLUTION,
       SANE_TYPE_INT, SANE_UNIT_DPI);
  d[kOptionResolution].constraint_type = SANE_CONSTRAINT_WORD_LIST;
  words_[kOptionResolution] = 100;

  Word(&d[kOptionPreview], SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW, SANE_DESC_PREVIEW, SANE_TYPE_BOOL, SANE_UNIT_NONE);
  d[kOptionPreview].constraint_type = SANE_CONSTRAINT_NONE;
  words_[kOptionPreview] = SANE_FALSE;

  Word(&d[kOptionSource], SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE, SANE_DESC_SCAN_SOURCE, SANE_TYPE_STRING,
       SANE_UNIT_NONE);
  d[kOptionSource].size = StringListSize(sources_);
  d[kOptionSource].constraint_type = SANE_CONSTRAINT_STRING_LIST;
  d[kOptionSource].constraint.string_list = sources_.data();
  source_ = sources_[0] != nullptr ? sources_[0] : kFlatbed;

  Word(&d[kOptionPageCount], "page-count", "ADF page count",
       "Number of sheets in the simulated document feeder; each sane_start takes the next page (in duplex the front "
       "and then the back of each sheet).",
       SANE_TYPE_INT, SANE_UNIT_NONE);
  Range(&d[kOptionPageCount], &page_range_, 1, kMaxFeederPages, 1);
  words_[kOptionPageCount] = 3;

  Group(&d[kGroupGeometry], "geometry", SANE_TITLE_GEOMETRY);
  Word(&d[kOptionTopLeftX], SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, SANE_TYPE_FIXED,
       SANE_UNIT_MM);
  d[kOptionTopLeftX].constraint_type = SANE_CONSTRAINT_RANGE;
  d[kOptionTopLeftX].constraint.range = &x_range_;
  Word(&d[kOptionTopLeftY], SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, SANE_TYPE_FIXED,
       SANE_UNIT_MM);
  d[kOptionTopLeftY].constraint_type = SANE_CONSTRAINT_RANGE;
  d[kOptionTopLeftY].constraint.range = &y_range_;
  Word(&d[kOptionBottomRightX], SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, SANE_TYPE_FIXED,
       SANE_UNIT_MM);
  d[kOptionBottomRightX].constraint_type = SANE_CONSTRAINT_RANGE;
  d[kOptionBottomRightX].constraint.range = &x_range_;
  Word(&d[kOptionBottomRightY], SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, SANE_TYPE_FIXED,
       SANE_UNIT_MM);
  d[kOptionBottomRightY].constraint_type = SANE_CONSTRAINT_RANGE;
  d[kOptionBottomRightY].constraint.range = &y_range_;
  // The whole area of the first source.
  words_[kOptionBottomRightX] = std::numeric_limits<SANE_Word>::max();
  words_[kOptionBottomRightY] = std::numeric_limits<SANE_Word>::max();

  Group(&d[kGroupAdvanced], "advanced", SANE_I18N("Advanced"));
  Word(&d[kOptionOrientation], "orientation", "Orientation code",
       "How the stored picture is turned and mirrored against the scan (0..7; 4..7 swap width and height).",
       SANE_TYPE_INT, SANE_UNIT_NONE);
  d[kOptionOrientation].cap |= SANE_CAP_ADVANCED;
  Range(&d[kOptionOrientation], &orientation_range_, 0, 7, 1);
  ApplySource();
}

const sim::SourceCaps& OptionSet::Chosen() const {
  for (std::size_t i = 0; i < sources_caps_.size(); ++i) {
    if (source_ == sources_[i]) return sources_caps_[i];
  }
  return sources_caps_.front();
}

void OptionSet::ApplySource() {
  const sim::SourceCaps& caps = Chosen();
  auto offers = [&caps](sim::ScanMode mode) {
    return std::find(caps.modes.begin(), caps.modes.end(), mode) != caps.modes.end();
  };
  modes_.clear();
  if (offers(sim::ScanMode::kBlackWhite)) modes_.push_back(kLineart);
  if (offers(sim::ScanMode::kGray) || offers(sim::ScanMode::kGray16)) modes_.push_back(kGray);
  if (offers(sim::ScanMode::kColor) || offers(sim::ScanMode::kColor48)) modes_.push_back(kColor);
  modes_.push_back(nullptr);
  depths_ = {1, 8};
  if (offers(sim::ScanMode::kGray16) || offers(sim::ScanMode::kColor48)) {
    depths_[0] = 2;
    depths_.push_back(16);
  }
  resolutions_.assign(1, static_cast<SANE_Word>(caps.resolutions.size()));
  for (std::uint32_t dpi : caps.resolutions) resolutions_.push_back(static_cast<SANE_Word>(dpi));
  const SANE_Fixed width = SANE_FIX(caps.width_mm);
  const SANE_Fixed height = SANE_FIX(caps.height_mm);
  // An area that was the whole of the last source becomes the whole of
  // this one; any other is cut at this source's edges.
  const bool whole = words_[kOptionTopLeftX] == 0 && words_[kOptionTopLeftY] == 0 &&
                     words_[kOptionBottomRightX] >= x_range_.max && words_[kOptionBottomRightY] >= y_range_.max;
  if (whole) {
    words_[kOptionBottomRightX] = width;
    words_[kOptionBottomRightY] = height;
  }
  x_range_ = SANE_Range{0, width, 0};
  y_range_ = SANE_Range{0, height, 0};

  SANE_Option_Descriptor* d = descriptors_;
  d[kOptionMode].size = StringListSize(modes_);
  d[kOptionMode].constraint.string_list = modes_.data();
  d[kOptionDepth].constraint.word_list = depths_.data();
  d[kOptionResolution].constraint.word_list = resolutions_.data();

  // The values move into the new constraints.
  auto listed = [this](const std::string& name) {
    return std::any_of(modes_.begin(), modes_.end() - 1, [&name](SANE_String_Const mode) { return name == mode; });
  };
  if (!listed(mode_)) mode_ = listed(kColor) ? kColor : modes_[0];
  if (std::find(depths_.begin() + 1, depths_.end(), words_[kOptionDepth]) == depths_.end()) words_[kOptionDepth] = 8;
  words_[kOptionResolution] = Nearest(resolutions_, words_[kOptionResolution]);
  words_[kOptionTopLeftX] = std::clamp(words_[kOptionTopLeftX], 0, width);
  words_[kOptionBottomRightX] = std::clamp(words_[kOptionBottomRightX], 0, width);
  words_[kOptionTopLeftY] = std::clamp(words_[kOptionTopLeftY], 0, height);
  words_[kOptionBottomRightY] = std::clamp(words_[kOptionBottomRightY], 0, height);
  UpdateActivity();
}

void OptionSet::UpdateActivity() {
  SetActive(&descriptors_[kOptionDepth], mode_ != kLineart && depths_[0] > 1);
  SetActive(&descriptors_[kOptionPageCount], FromFeeder() && (paper_ == nullptr || !paper_->HoldsStack()));
}

void OptionSet::SetPaper(const sim::PageSource* paper) {
  paper_ = paper;
  UpdateActivity();
}

const SANE_Option_Descriptor* OptionSet::Descriptor(SANE_Int index) const {
  if (index < 0 || index >= kOptionTotal) return nullptr;
  return &descriptors_[index];
}

bool OptionSet::FromFeeder() const { return source_ == kFeeder || source_ == kDuplex; }

SANE_Status OptionSet::Control(SANE_Int index, SANE_Action action, void* value, SANE_Int* info) {
  if (info != nullptr) *info = 0;
  const SANE_Option_Descriptor* option = Descriptor(index);
  if (option == nullptr || option->type == SANE_TYPE_GROUP) return SANE_STATUS_INVAL;
  if (action == SANE_ACTION_GET_VALUE) {
    if (value == nullptr) return SANE_STATUS_INVAL;
    if (index == kOptionMode || index == kOptionSource) {
      const std::string& text = index == kOptionMode ? mode_ : source_;
      std::memcpy(value, text.c_str(), text.size() + 1);
    } else {
      *static_cast<SANE_Word*>(value) = words_[index];
    }
    return SANE_STATUS_GOOD;
  }
  if (action == SANE_ACTION_SET_VALUE) {
    if (!SANE_OPTION_IS_SETTABLE(option->cap) || !SANE_OPTION_IS_ACTIVE(option->cap) || value == nullptr) {
      return SANE_STATUS_INVAL;
    }
    return SetValue(index, value, info);
  }
  // No option is automatic.
  return SANE_STATUS_INVAL;
}

SANE_Status OptionSet::SetValue(SANE_Int index, void* value, SANE_Int* info) {
  const SANE_Option_Descriptor& option = descriptors_[index];
  SANE_Int flags = 0;
  SANE_Status status = SANE_STATUS_GOOD;
  if (option.type == SANE_TYPE_STRING) {
    // The value is at most `size` bytes; a missing terminator is refused.
    const char* text = static_cast<const char*>(value);
    if (memchr(text, '\0', static_cast<std::size_t>(option.size)) == nullptr) return SANE_STATUS_INVAL;
    std::string chosen;
    status = ConstrainString(option, text, &chosen, &flags);
    if (status != SANE_STATUS_GOOD) return status;
    std::string& target = index == kOptionMode ? mode_ : source_;
    if (target != chosen) {
      target = chosen;
      flags |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
      if (index == kOptionSource) ApplySource();
    }
    if (flags & SANE_INFO_INEXACT) std::memcpy(value, chosen.c_str(), chosen.size() + 1);
    UpdateActivity();
  } else {
    SANE_Word word = *static_cast<SANE_Word*>(value);
    status = ConstrainWord(option, &word, &flags);
    if (status != SANE_STATUS_GOOD) return status;
    if (flags & SANE_INFO_INEXACT) *static_cast<SANE_Word*>(value) = word;
    words_[index] = word;
    if (index != kOptionPageCount) flags |= SANE_INFO_RELOAD_PARAMS;
  }
  if (info != nullptr) *info = flags;
  return SANE_STATUS_GOOD;
}

sim::ScanSettings OptionSet::Settings() const {
  sim::ScanSettings settings;
  const bool deep = words_[kOptionDepth] == 16;
  if (mode_ == kLineart) {
    settings.mode = sim::ScanMode::kBlackWhite;
  } else if (mode_ == kGray) {
    settings.mode = deep ? sim::ScanMode::kGray16 : sim::ScanMode::kGray;
  } else {
    settings.mode = deep ? sim::ScanMode::kColor48 : sim::ScanMode::kColor;
  }
  const sim::SourceCaps& source = Chosen();
  settings.source = source.source;
  settings.dpi = words_[kOptionPreview] == SANE_TRUE && source.preview_dpi != 0
                     ? source.preview_dpi
                     : static_cast<std::uint32_t>(words_[kOptionResolution]);
  // The area may be given corner by corner in any order. A window smaller
  // than the device scans is widened to its smallest window, kept on the
  // source, so that every area the ranges allow scans as estimated.
  auto side = [&source](SANE_Word from, SANE_Word to, double extent, double* offset, double* length) {
    *length = std::max(SANE_UNFIX(std::abs(to - from)), sim::kMinimumAreaMm);
    *offset = std::min(SANE_UNFIX(std::min(from, to)), std::max(0.0, extent - *length));
  };
  side(words_[kOptionTopLeftX], words_[kOptionBottomRightX], source.width_mm, &settings.left_mm, &settings.width_mm);
  side(words_[kOptionTopLeftY], words_[kOptionBottomRightY], source.height_mm, &settings.top_mm, &settings.height_mm);
  settings.orientation = static_cast<std::uint32_t>(words_[kOptionOrientation]);
  const auto sheets = static_cast<std::uint32_t>(words_[kOptionPageCount]);
  settings.pages = sim::JobPages(source.source, sheets, paper_);
  // Rows are handed out as red, green, blue.
  settings.delivery_mode = 2;
  return settings;
}

SANE_Parameters OptionSet::Estimate() const {
  sim::ScanSettings settings = Settings();
  const sim::ModeLayout layout = sim::LayoutOf(settings.mode);
  std::uint32_t width = sim::PixelsOf(settings.width_mm, settings.dpi);
  std::uint32_t height = sim::PixelsOf(settings.height_mm, settings.dpi);
  // Orientation codes 4..7 store the picture transposed.
  if (settings.orientation >= 4) std::swap(width, height);
  SANE_Parameters parameters{};
  parameters.format = layout.samples_per_pixel == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
  parameters.last_frame = SANE_TRUE;
  parameters.depth = static_cast<SANE_Int>(layout.bits_per_sample);
  parameters.pixels_per_line = static_cast<SANE_Int>(width);
  parameters.lines = static_cast<SANE_Int>(height);
  parameters.bytes_per_line = static_cast<SANE_Int>(sim::PackedLineBytes(width, layout));
  return parameters;
}

}  // namespace korval::sane
