// SPDX-License-Identifier: MIT
#include "sane_source/sane_options.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace korval::sane_source {

namespace {

using sim::ScanMode;
using sim::Source;

// Reads what an open SANE device can scan and later sets it up for one scan. DescribeDevice
// switches the device from source to source, and DescribeSource collects modes, resolutions and
// area under each, because setting one option may change or deactivate others. For the same reason
// options are looked up by name when they are set, and a DeviceOffer stores strings and numbers,
// not descriptors. ApplySettings replays those values, while SetOptionList and SetNamedOption set
// what a user names. All of them work on the device's one set of current values, so the order of
// calls matters.
struct Option {
  SANE_Int index = 0;
  const SANE_Option_Descriptor* descriptor = nullptr;
  explicit operator bool() const { return descriptor != nullptr; }
};

// The active option called `name`; empty when the device has none.
Option FindOption(SANE_Handle handle, const char* name) {
  // SANE defines option 0 as the number of options, itself included, so a count of 5 leaves
  // indexes 1 to 4 to search. If this read fails, the option counts as missing.
  SANE_Int count = 0;
  if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return {};
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
    // An inactive option counts as missing, so a `depth` that the present mode switches off is not
    // found. The null tests come first because strcmp must not get a null name.
    if (d != nullptr && d->name != nullptr && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
      return {i, d};
    }
  }
  return {};
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, hence the step through unsigned char
  // for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only `text` is lowered, so `word` must be lower case already or it cannot match.
bool Contains(const std::string& text, const char* word) { return Lower(text).find(word) != std::string::npos; }

// A number of an int or fixed option.
double NumberOf(const SANE_Option_Descriptor* d, SANE_Word word) {
  return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}
// SANE_Fixed keeps 16 fraction bits, so 1.5 becomes 98304 for a fixed option. An int option gets
// the nearest whole number, 299.6 becoming 300.
SANE_Word WordOf(const SANE_Option_Descriptor* d, double value) {
  return d->type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(std::lround(value));
}

// The size test keeps out options that hold an array of words, such as gamma tables: the setters
// pass the address of a single SANE_Word, and a backend would read beyond it.
bool IsNumber(const SANE_Option_Descriptor* d) {
  return (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && d->size == static_cast<SANE_Int>(sizeof(SANE_Word));
}

// The values a word list holds, or a range's ends and quantum.
struct Numbers {
  std::vector<double> list;  // word list
  bool range = false;
  double low = 0, high = 0, quant = 0;
};
// `numbers` must arrive empty, because list values are appended. False means there is nothing to
// choose from: not a single number, no list or range, an empty list, or a range whose high end
// lies below its low end.
bool NumbersOf(const SANE_Option_Descriptor* d, Numbers* numbers) {
  if (!IsNumber(d)) return false;
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
    // Element 0 is the list's length: {3, 75, 150, 300} gives 75, 150 and 300.
    for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i) {
      numbers->list.push_back(NumberOf(d, d->constraint.word_list[i]));
    }
    return !numbers->list.empty();
  }
  if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
    numbers->range = true;
    numbers->low = NumberOf(d, d->constraint.range->min);
    numbers->high = NumberOf(d, d->constraint.range->max);
    numbers->quant = NumberOf(d, d->constraint.range->quant);
    return numbers->high >= numbers->low;
  }
  return false;
}

// Returns copies, so callers can set options while they loop over the values even if the backend
// rebuilds its list. A string option without a list gives an empty result, which callers treat
// like a missing option.
std::vector<std::string> StringsOf(const SANE_Option_Descriptor* d) {
  std::vector<std::string> values;
  if (d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
    for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s) values.emplace_back(*s);
  }
  return values;
}

bool SetWord(SANE_Handle handle, const char* name, double value, std::string* error) {
  Option option = FindOption(handle, name);
  if (!option || !IsNumber(option.descriptor)) {
    *error = std::string("the device has no option ") + name;
    return false;
  }
  // Converted by the descriptor's type, so callers pass mm, pixels or dpi without knowing whether
  // the option is int or fixed.
  SANE_Word word = WordOf(option.descriptor, value);
  SANE_Status status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, &word, nullptr);
  if (status != SANE_STATUS_GOOD) {
    *error = std::string("the device refused ") + name + " " + std::to_string(value) + ": " + sane_strstatus(status);
    return false;
  }
  return true;
}

bool SetString(SANE_Handle handle, const char* name, const std::string& value, std::string* error) {
  Option option = FindOption(handle, name);
  if (!option || option.descriptor->type != SANE_TYPE_STRING) {
    *error = std::string("the device has no option ") + name;
    return false;
  }
  // SANE lets a backend write the value it really set back into this buffer, so it must hold the
  // option's full size even for a short string. "Gray" for an option of size 10 gets 10 bytes, and
  // the zero fill supplies the terminator.
  std::vector<char> text(std::max<std::size_t>(value.size() + 1, static_cast<std::size_t>(option.descriptor->size)));
  std::copy(value.begin(), value.end(), text.begin());
  SANE_Status status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, text.data(), nullptr);
  if (status != SANE_STATUS_GOOD) {
    *error = std::string("the device refused ") + name + " '" + value + "': " + sane_strstatus(status);
    return false;
  }
  return true;
}

// Which of the library's sources a `source` value names.
struct SourceWord {
  const char* word;
  Source source;
};
// The first word found wins, so "duplex" must stay ahead of the feeder words: "ADF Duplex"
// contains both "duplex" and "adf" and has to become kDuplex.
constexpr SourceWord kSourceWords[] = {
    {"duplex", Source::kDuplex},      {"adf", Source::kFeeder},       {"feeder", Source::kFeeder},
    {"automatic document", Source::kFeeder}, {"flatbed", Source::kPlaten}, {"platen", Source::kPlaten},
    {"normal", Source::kPlaten},      {"transparen", Source::kFilm},  {"film", Source::kFilm},
    {"slide", Source::kFilm},         {"negative", Source::kFilm}};

bool SourceOf(const std::string& value, Source* source) {
  for (const SourceWord& entry : kSourceWords) {
    if (Contains(value, entry.word)) {
      *source = entry.source;
      return true;
    }
  }
  return false;
}

// What kind of picture a `mode` value scans.
enum class Kind { kLineart, kGray, kColor, kUnknown };
struct ModeWord {
  const char* word;
  Kind kind;
};
// Searched from the top as parts of the value, so "Black & White" is found by "black" and
// "Grayscale" by "gray".
constexpr ModeWord kModeWords[] = {{"lineart", Kind::kLineart}, {"binary", Kind::kLineart},
                                   {"halftone", Kind::kLineart}, {"black", Kind::kLineart},
                                   {"gray", Kind::kGray},       {"grey", Kind::kGray},
                                   {"color", Kind::kColor},     {"colour", Kind::kColor},
                                   {"rgb", Kind::kColor}};
Kind KindOf(const std::string& value) {
  for (const ModeWord& entry : kModeWords) {
    if (Contains(value, entry.word)) return entry.kind;
  }
  return Kind::kUnknown;
}

// The library's mode of a kind at a depth; false when it has none.
bool ModeOf(Kind kind, int depth, ScanMode* mode) {
  // Lineart maps to kBlackWhite whatever `depth` says, and grey at depth 1 joins it. Colour at
  // depth 1 has no counterpart; the false return then leaves `*mode` unset, so callers must not
  // read it.
  if (kind == Kind::kLineart || (kind == Kind::kGray && depth == 1)) *mode = ScanMode::kBlackWhite;
  else if (kind == Kind::kGray && depth == 8) *mode = ScanMode::kGray;
  else if (kind == Kind::kGray && depth == 16) *mode = ScanMode::kGray16;
  else if (kind == Kind::kColor && depth == 8) *mode = ScanMode::kColor;
  else if (kind == Kind::kColor && depth == 16) *mode = ScanMode::kColor48;
  else return false;
  return true;
}

// Keeps a ScanMode at most once, which lets ApplySettings search by mode alone. If the device
// lists "Lineart" before "Halftone", kBlackWhite is scanned as "Lineart".
void AddMode(std::vector<ModeChoice>* modes, const ModeChoice& choice) {
  for (const ModeChoice& known : *modes) {
    if (known.mode == choice.mode) return;  // the first way to scan it is kept
  }
  modes->push_back(choice);
}

// The depths the `depth` option offers now (empty: no such option).
std::vector<int> Depths(SANE_Handle handle) {
  std::vector<int> depths;
  Option option = FindOption(handle, SANE_NAME_BIT_DEPTH);
  Numbers numbers;
  if (!option || !NumbersOf(option.descriptor, &numbers)) return depths;
  // Other depths are dropped: a list of 8, 12 and 16 gives 8 and 16, and so does a range from 8 to
  // 16.
  for (int depth : {1, 8, 16}) {
    bool offered = numbers.range ? depth >= numbers.low && depth <= numbers.high
                                 : std::find(numbers.list.begin(), numbers.list.end(), depth) != numbers.list.end();
    if (offered) depths.push_back(depth);
  }
  return depths;
}

// Sets each mode on the device before asking for its depths, since the depths on offer can depend
// on the mode. A mode the device refuses is passed over without a note in `skipped`.
std::vector<ModeChoice> ReadModes(SANE_Handle handle, DeviceOffer* offer) {
  std::vector<ModeChoice> modes;
  Option mode_option = FindOption(handle, SANE_NAME_SCAN_MODE);
  std::vector<std::string> values = mode_option ? StringsOf(mode_option.descriptor) : std::vector<std::string>{};
  if (values.empty()) values.emplace_back();  // no mode option: whatever the device scans
  for (const std::string& value : values) {
    std::string ignored;
    if (!value.empty() && !SetString(handle, SANE_NAME_SCAN_MODE, value, &ignored)) continue;
    // An empty value means there is no name to judge by: grey is assumed unless the device reports
    // an RGB frame.
    Kind kind = value.empty() ? Kind::kGray : KindOf(value);
    if (value.empty()) {
      SANE_Parameters p{};
      if (sane_get_parameters(handle, &p) == SANE_STATUS_GOOD && p.format == SANE_FRAME_RGB) kind = Kind::kColor;
    }
    if (kind == Kind::kUnknown) {
      offer->skipped.push_back("mode '" + value + "' is no mode the library knows");
      continue;
    }
    std::vector<int> depths = Depths(handle);
    // Without a `depth` option, grey and colour are taken as 8 bits, and the stored depth 0 tells
    // ApplySettings to set none.
    if (depths.empty()) {
      ScanMode mode;
      if (ModeOf(kind, kind == Kind::kLineart ? 1 : 8, &mode)) AddMode(&modes, {mode, value, 0});
      continue;
    }
    for (int depth : depths) {
      ScanMode mode;
      if (ModeOf(kind, depth, &mode)) AddMode(&modes, {mode, value, depth});
    }
  }
  return modes;
}

constexpr double kUsualResolutions[] = {50, 75, 100, 150, 200, 240, 300, 400, 600, 1200, 2400, 4800};

std::vector<std::uint32_t> ReadResolutions(SANE_Handle handle) {
  std::vector<std::uint32_t> resolutions;
  Option option = FindOption(handle, SANE_NAME_SCAN_RESOLUTION);
  if (!option) option = FindOption(handle, SANE_NAME_SCAN_X_RESOLUTION);
  Numbers numbers;
  if (!option || !NumbersOf(option.descriptor, &numbers)) return resolutions;
  if (!numbers.range) {
    for (double dpi : numbers.list) {
      // Resolutions are stored as whole numbers, so a fixed value such as 72.5 is left out rather
      // than rounded.
      if (dpi >= 1 && dpi == std::floor(dpi)) resolutions.push_back(static_cast<std::uint32_t>(dpi));
    }
  } else {
    for (double dpi : kUsualResolutions) {
      // Steps count from the low end: with low 75 and quantum 75, 150 and 300 qualify but 200 does
      // not. The tolerance absorbs fixed-point rounding, and a quantum of 0 means no steps.
      bool on_step = numbers.quant <= 0 || std::fabs(std::remainder(dpi - numbers.low, numbers.quant)) < 1e-6;
      if (dpi >= numbers.low && dpi <= numbers.high && on_step) resolutions.push_back(static_cast<std::uint32_t>(dpi));
    }
    if (resolutions.empty()) {
      // None of the usual steps: the range's own ends.
      for (double dpi : {std::ceil(numbers.low), std::floor(numbers.high)}) {
        // A range of 310 to 390 gives 310 and 390. When both ends are 90, the search keeps 90 from
        // going in twice.
        if (dpi >= 1 && std::find(resolutions.begin(), resolutions.end(), dpi) == resolutions.end()) {
          resolutions.push_back(static_cast<std::uint32_t>(dpi));
        }
      }
    }
  }
  // Callers rely on ascending order: DescribeSource takes the front as the preview resolution and
  // ReadArea takes the back as the highest.
  std::sort(resolutions.begin(), resolutions.end());
  resolutions.erase(std::unique(resolutions.begin(), resolutions.end()), resolutions.end());
  return resolutions;
}

// The area the tl/br options span, in mm. False when the device has none.
bool ReadArea(SANE_Handle handle, const std::vector<std::uint32_t>& resolutions, SourceChoice* choice,
              sim::SourceCaps* caps) {
  Numbers ranges[4];
  const char* names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
  SANE_Unit unit = SANE_UNIT_MM;
  for (int i = 0; i < 4; ++i) {
    Option option = FindOption(handle, names[i]);
    if (!option || !NumbersOf(option.descriptor, &ranges[i]) || !ranges[i].range) return false;
    if (option.descriptor->unit != SANE_UNIT_MM && option.descriptor->unit != SANE_UNIT_PIXEL) return false;
    unit = option.descriptor->unit;
  }
  choice->area_in_pixels = unit == SANE_UNIT_PIXEL;
  choice->pixel_dpi = resolutions.empty() ? 0.0 : resolutions.back();
  if (choice->area_in_pixels && choice->pixel_dpi <= 0) return false;
  // At a pixel_dpi of 600, a width of 5100 pixels is 5100 * 25.4 / 600 = 215.9 mm.
  const double to_mm = choice->area_in_pixels ? 25.4 / choice->pixel_dpi : 1.0;
  choice->left_origin = ranges[0].low;
  choice->top_origin = ranges[1].low;
  caps->width_mm = (ranges[2].high - ranges[0].low) * to_mm;
  caps->height_mm = (ranges[3].high - ranges[1].low) * to_mm;
  return caps->width_mm >= sim::kMinimumAreaMm && caps->height_mm >= sim::kMinimumAreaMm;
}

// The device must already be switched to this source, because the options are read as they stand
// now. Resolutions come before the area, since ReadArea needs the highest one to turn pixels into
// mm. Each false return adds its reason to `skipped`.
bool DescribeSource(SANE_Handle handle, SourceChoice* choice, sim::SourceCaps* caps, DeviceOffer* offer) {
  const std::string what = choice->source_value.empty() ? "the device" : "source '" + choice->source_value + "'";
  choice->modes = ReadModes(handle, offer);
  caps->source = choice->source;
  caps->resolutions = ReadResolutions(handle);
  for (const ModeChoice& mode : choice->modes) caps->modes.push_back(mode.mode);
  if (caps->modes.empty()) {
    offer->skipped.push_back(what + " has no mode the library can carry");
    return false;
  }
  if (caps->resolutions.empty()) {
    offer->skipped.push_back(what + " has no resolution as a word list or range of whole dpi");
    return false;
  }
  if (!ReadArea(handle, caps->resolutions, choice, caps)) {
    SANE_Parameters p{};
    // SANE gives a negative line count when the length is not known beforehand. Here it only picks
    // the wording of the reason; the source is left out either way.
    const bool unknown_length = sane_get_parameters(handle, &p) == SANE_STATUS_GOOD && p.lines < 0;
    offer->skipped.push_back(what + (unknown_length ? " sends pages of unknown length (a hand scanner), which eSCL "
                                                      "cannot offer: a scan region needs the page's height"
                                                    : " has no scan area (tl-x, tl-y, br-x, br-y as ranges in mm "
                                                      "or pixels)"));
    return false;
  }
  caps->preview_dpi = caps->resolutions.front();
  return true;
}

}  // namespace

// The pointer leads into `sources` and is good only until that vector changes.
const SourceChoice* DeviceOffer::Find(Source source) const {
  for (const SourceChoice& choice : sources) {
    if (choice.source == source) return &choice;
  }
  return nullptr;
}

bool DescribeDevice(SANE_Handle handle, const std::string& title, DeviceOffer* offer, std::string* error) {
  *offer = DeviceOffer();
  offer->info.product = title;
  Option source_option = FindOption(handle, SANE_NAME_SCAN_SOURCE);
  std::vector<std::string> values = source_option ? StringsOf(source_option.descriptor) : std::vector<std::string>{};
  if (values.empty()) values.emplace_back();  // no source option: one platen
  for (const std::string& value : values) {
    SourceChoice choice;
    if (!value.empty() && !SourceOf(value, &choice.source)) {
      offer->skipped.push_back("source '" + value + "' is no source the library knows");
      continue;
    }
    // Only sources that were described in full are in the offer, so if the first feeder value
    // fails, a later feeder value still gets its turn.
    if (offer->Find(choice.source) != nullptr) continue;  // the first of a kind is kept
    choice.source_value = value;
    std::string ignored;
    if (!value.empty() && !SetString(handle, SANE_NAME_SCAN_SOURCE, value, &ignored)) continue;
    sim::SourceCaps caps;
    if (!DescribeSource(handle, &choice, &caps, offer)) continue;
    offer->sources.push_back(choice);
    offer->info.sources.push_back(caps);
  }
  if (offer->info.sources.empty()) {
    *error = "the SANE device '" + title + "' offers nothing the library can scan";
    for (const std::string& why : offer->skipped) *error += "; " + why;
    return false;
  }
  // The library lists its sources in a fixed order, the first being the
  // default.
  std::vector<std::size_t> order(offer->sources.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting indexes instead of entries lets one order be applied to both lists, so that sources[i]
  // and info.sources[i] go on describing the same source. If the second of two belongs first,
  // `order` becomes {1, 0}.
  std::stable_sort(order.begin(), order.end(), [offer](std::size_t a, std::size_t b) {
    return offer->sources[a].source < offer->sources[b].source;
  });
  // A copy takes the result, because moving entries within `*offer` would overwrite some that are
  // still to be read.
  DeviceOffer sorted = *offer;
  for (std::size_t i = 0; i < order.size(); ++i) {
    sorted.sources[i] = offer->sources[order[i]];
    sorted.info.sources[i] = offer->info.sources[order[i]];
  }
  *offer = sorted;
  const sim::SourceCaps& first = offer->info.sources.front();
  offer->info.resolutions = first.resolutions;
  offer->info.modes = first.modes;
  offer->info.platen_width_mm = first.width_mm;
  offer->info.platen_height_mm = first.height_mm;
  // The loop left the device on the last source it set; this puts it back on the default one.
  if (!offer->sources.front().source_value.empty()) {
    SetString(handle, SANE_NAME_SCAN_SOURCE, offer->sources.front().source_value, error);
  }
  return true;
}

bool ApplySettings(SANE_Handle handle, const DeviceOffer& offer, const sim::ScanSettings& settings,
                   std::string* error) {
  const SourceChoice* source = offer.Find(settings.source);
  if (source == nullptr) {
    *error = std::string("the device has no ") + sim::SourceTitle(settings.source);
    return false;
  }
  const ModeChoice* mode = nullptr;
  // AddMode stored each mode once, so at most one choice matches.
  for (const ModeChoice& choice : source->modes) {
    if (choice.mode == settings.mode) mode = &choice;
  }
  if (mode == nullptr) {
    *error = std::string("the device does not offer mode ") + sim::ModeName(settings.mode);
    return false;
  }
  // Source, mode, depth, resolution and area are set in this order because the choice of source or
  // mode can change which later options are active and what they accept. The first refusal ends
  // the call, and options set before it keep their new values.
  if (!source->source_value.empty() && !SetString(handle, SANE_NAME_SCAN_SOURCE, source->source_value, error)) {
    return false;
  }
  if (!mode->mode_value.empty() && !SetString(handle, SANE_NAME_SCAN_MODE, mode->mode_value, error)) return false;
  if (mode->depth != 0 && !SetWord(handle, SANE_NAME_BIT_DEPTH, mode->depth, error)) return false;
  // Same preference as in ReadResolutions: `resolution` if active, else `x-resolution`, with
  // `y-resolution` following it where the device has one.
  if (FindOption(handle, SANE_NAME_SCAN_RESOLUTION)) {
    if (!SetWord(handle, SANE_NAME_SCAN_RESOLUTION, settings.dpi, error)) return false;
  } else if (!SetWord(handle, SANE_NAME_SCAN_X_RESOLUTION, settings.dpi, error) ||
             (FindOption(handle, SANE_NAME_SCAN_Y_RESOLUTION) &&
              !SetWord(handle, SANE_NAME_SCAN_Y_RESOLUTION, settings.dpi, error))) {
    return false;
  }
  // The reverse of ReadArea's factor. With pixel_dpi 600 and origin 0, a left edge of 25.4 mm and
  // a width of 50.8 mm give tl-x 600 and br-x 1800.
  const double scale = source->area_in_pixels ? source->pixel_dpi / 25.4 : 1.0;
  const double left = source->left_origin + settings.left_mm * scale;
  const double top = source->top_origin + settings.top_mm * scale;
  return SetWord(handle, SANE_NAME_SCAN_TL_X, left, error) && SetWord(handle, SANE_NAME_SCAN_TL_Y, top, error) &&
         SetWord(handle, SANE_NAME_SCAN_BR_X, left + settings.width_mm * scale, error) &&
         SetWord(handle, SANE_NAME_SCAN_BR_Y, top + settings.height_mm * scale, error);
}

bool SetNamedOption(SANE_Handle handle, const std::string& name, const std::string& value, std::string* error) {
  Option option = FindOption(handle, name.c_str());
  if (!option) {
    *error = "the device has no active option '" + name + "'";
    return false;
  }
  const SANE_Option_Descriptor* d = option.descriptor;
  if (!SANE_OPTION_IS_SETTABLE(d->cap)) {
    *error = "the device's option '" + name + "' cannot be set";
    return false;
  }
  // Stays SANE_STATUS_INVAL when a case breaks off before reaching the device, so a value that
  // cannot be parsed ends in the refusal below.
  SANE_Status status = SANE_STATUS_INVAL;
  const std::string lower = Lower(value);
  char* end = nullptr;
  // strtod sets errno on overflow but does not clear it on success, so an old error would make a
  // good number look bad.
  errno = 0;
  switch (d->type) {
    case SANE_TYPE_BOOL: {
      SANE_Bool flag = lower == "yes" || lower == "true" || lower == "1" ? SANE_TRUE : SANE_FALSE;
      // Anything but the six accepted words is refused instead of being read as no; "on", for one,
      // ends here.
      if (flag == SANE_FALSE && lower != "no" && lower != "false" && lower != "0") break;
      status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, &flag, nullptr);
      break;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
      double number = std::strtod(value.c_str(), &end);
      // "300dpi" fails because parsing stops at the "d". The empty value needs its own test:
      // strtod then leaves `end` on the terminator, just as after a full parse.
      if (!IsNumber(d) || value.empty() || *end != '\0' || errno != 0) break;
      SANE_Word word = WordOf(d, number);
      status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, &word, nullptr);
      break;
    }
    case SANE_TYPE_STRING: return SetString(handle, name.c_str(), value, error);
    case SANE_TYPE_BUTTON:
      // A button has no value to pass, so whatever the user wrote after the name is ignored.
      status = sane_control_option(handle, option.index, SANE_ACTION_SET_VALUE, nullptr, nullptr);
      break;
    default: break;
  }
  if (status != SANE_STATUS_GOOD) {
    *error = "the device refused '" + name + "=" + value + "'" +
             (status == SANE_STATUS_INVAL ? std::string() : std::string(": ") + sane_strstatus(status));
    return false;
  }
  return true;
}

// Items take effect one by one, so those ahead of a failing item stay set. Commas always separate,
// which means a value cannot contain one.
bool SetOptionList(SANE_Handle handle, const std::string& list, std::string* error) {
  std::size_t start = 0;
  // An empty list succeeds without setting anything. `start` may equal the size after a trailing
  // comma: "a=1," reaches 4, and the empty item there is reported as an error.
  while (start <= list.size() && !list.empty()) {
    std::size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::size_t equals = item.find('=');
    // The split is at the first "=", so "a=b=c" sets a to "b=c". Without one, the whole item is
    // the name and the value is empty, which is how a button is pressed.
    std::string name = item.substr(0, equals);
    if (name.empty()) {
      *error = "a SANE option wants NAME=VALUE, not '" + item + "'";
      return false;
    }
    if (!SetNamedOption(handle, name, equals == std::string::npos ? "" : item.substr(equals + 1), error)) {
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace korval::sane_source
