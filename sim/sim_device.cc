// SPDX-License-Identifier: MIT
#include "sim/sim_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <korval/image_db.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>

#include "util/result_text.h"
#include "util/wide_text.h"

namespace korval::sim {

namespace {

// Loads a device specification into the process-wide parameter database, turns each enabled source
// into a set of capabilities and checks scan requests against them. LoadDevice reads the sources
// in table order with ReadSource, defines each one's capabilities and stores what the database
// then holds in DeviceInfo. CheckSettings finds the requested source there, defines its
// capabilities again and offers it the request value by value. The sources share the same
// capability slots, so the latest definition replaces the one before, and a source must be defined
// just before its slots are used. Failures travel as a false result with the text in `error`.
struct ModeCodeEntry {
  ScanMode mode;
  std::uint32_t code;
};
constexpr ModeCodeEntry kModeCodes[] = {{ScanMode::kBlackWhite, 0}, {ScanMode::kGray, 1}, {ScanMode::kColor, 2},
                                        {ScanMode::kGray16, 3},     {ScanMode::kColor48, 4}};

// The modes of a list of mode codes, unknown codes left out.
std::vector<ScanMode> ModesOfCodes(const std::vector<unsigned int>& codes) {
  std::vector<ScanMode> modes;
  for (unsigned int code : codes) {
    for (const ModeCodeEntry& entry : kModeCodes) {
      // Each code stands in the table once, so a listed code adds one mode. The result keeps the
      // order of the input, and a code listed twice gives its mode twice.
      if (entry.code == code) modes.push_back(entry.mode);
    }
  }
  return modes;
}

const char* ModeNameOfCode(std::uint32_t code) {
  for (const ModeCodeEntry& entry : kModeCodes) {
    if (entry.code == code) return ModeName(entry.mode);
  }
  return "?";
}

// Returns false in every case, so that callers can write `return Fail(...)` or `rc == 0 ||
// Fail(...)` and set the message and the result in one step.
bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

std::string Failed(const char* what, KULONG code) { return std::string(what) + ": " + util::DescribeResult(code); }

// Reads an unsigned-integer list slot.
bool ReadUintList(unsigned short id, std::vector<unsigned int>* values) {
  // GetParam gets the size of this buffer as its limit, so a list is read with room for 64 values.
  values->assign(64, 0);
  int count = 0;
  // An empty list counts as a missing one. True therefore means at least one value, and on false
  // the caller gets an empty vector rather than the zeros filled in above.
  if (g_ParamDB.GetParam(id, values->data(), static_cast<int>(values->size()), &count) != 0 || count <= 0) {
    values->clear();
    return false;
  }
  values->resize(static_cast<std::size_t>(count));
  return true;
}

// With `name` given, each value is shown through it, as CheckSettings does to print mode names
// instead of codes. Without it the numbers themselves are printed.
std::string JoinNumbers(const std::vector<unsigned int>& values, const char* (*name)(std::uint32_t) = nullptr) {
  std::string text;
  for (unsigned int v : values) {
    if (!text.empty()) text += ", ";
    text += name != nullptr ? name(v) : std::to_string(v);
  }
  return text;
}

// Reads the enumeration's whole list back from the database, so that
// messages and front ends show what the capability really holds.
std::vector<unsigned int> EnumerationValues(unsigned short id) {
  // The current value, the default index and the defaults are there because the call returns them
  // too; only `values` and `count` are used.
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

// The upper end of a float range capability.
double RangeMaximum(unsigned short id) {
  float current = 0, fallback = 0, low = 0, high = 0, step = 0;
  // A range that cannot be read gives 0.0, which callers cannot tell from a real maximum of zero.
  if (g_ParamDB.GetCapabilityRange(id, &current, true, &fallback, &low, &high, &step) != 0) return 0.0;
  return high;
}

// The same list serves as the offered values and as the defaults. ReadSource has already refused
// empty lists for sources that come from a device file.
bool DefineEnumeration(unsigned short id, const std::vector<unsigned int>& values, std::string* error) {
  KULONG rc = g_ParamDB.SetCapabilityEnumeration(id, 0, true, values.data(), static_cast<int>(values.size()), 0,
                                                 values.data(), static_cast<int>(values.size()));
  return rc == 0 || Fail(error, Failed("defining a capability failed", rc));
}

std::string FileName(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  // "/models/a.ipm" gives "a.ipm"; a path without a slash comes back whole.
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

struct NamedSource {
  Source source;
  const char* name;
  const char* title;
};
constexpr NamedSource kSources[] = {{Source::kPlaten, "platen", "platen"},
                                    {Source::kFeeder, "adf", "feeder"},
                                    {Source::kDuplex, "duplex", "duplex feeder"},
                                    {Source::kFilm, "film", "film unit"}};

// Where a source's values live in the device specification.
struct SourceSlots {
  Source source;
  unsigned short enable;
  unsigned short resolutions;
  unsigned short modes;
  unsigned short size;     // width, height; or 0
  unsigned short area;     // left, top, right, bottom; or 0
  unsigned short preview;  // or 0
  const char* keys;        // for messages
};
// LoadDevice walks this table from top to bottom, so its order becomes the order of
// DeviceInfo::sources. The platen must stay first because its size is the starting value for the
// sources after it. The duplex row names the feeder's resolution and mode slots and has only its
// size slot to itself.
constexpr SourceSlots kSourceSlots[] = {
    {Source::kPlaten, kParamEnablePlaten, kParamPlatenResolutions, kParamPlatenScanModes, kParamPlatenScanSize, 0,
     kParamPlatenPreview, "ResolutionList_Platen, ScanMode_Platen"},
    {Source::kFeeder, kParamEnableFeeder, kParamFeederResolutions, kParamFeederScanModes, kParamFeederScanSize, 0, 0,
     "ResolutionList_ADF, ScanMode_ADF"},
    {Source::kDuplex, kParamEnableDuplex, kParamFeederResolutions, kParamFeederScanModes, kParamFeederDuplexScanSize,
     0, 0, "ResolutionList_ADF, ScanMode_ADF"},
    {Source::kFilm, kParamEnableFilm, kParamFilmResolutions, kParamFilmScanModes, 0, kParamFilmArea,
     kParamFilmPreview, "ResolutionList_FAU, ScanMode_FAU, PreviewArea_FAU"},
};

// An unsigned value, or `fallback` when the slot holds none.
unsigned int UintOr(unsigned short id, unsigned int fallback) {
  unsigned int value = 0;
  return g_ParamDB.GetParam(id, &value) == 0 ? value : fallback;
}

// Reads one source's values from the device specification; false when the
// source is disabled. A source that is enabled but lacks a list is an
// error.
bool ReadSource(const SourceSlots& slots, bool support_48, const SourceCaps* platen, SourceCaps* caps, bool* enabled,
                std::string* error) {
  *enabled = false;
  // The platen counts as there unless the file says otherwise.
  const unsigned int fallback = slots.source == Source::kPlaten ? 1u : 0u;
  // A disabled source is no error: the function returns true and leaves `*enabled` false, and
  // LoadDevice skips it.
  if (UintOr(slots.enable, fallback) == 0) return true;
  // The duplex feeder also needs the feeder to be enabled, since it works from the feeder's lists.
  if (slots.source == Source::kDuplex && UintOr(kParamEnableFeeder, 0) == 0) return true;
  std::vector<unsigned int> resolutions, modes;
  // A file without the key has a platen when it lists its resolutions.
  constexpr unsigned int kNotGiven = 2;
  // UintOr returns 2 here when the slot holds no value, which sets a missing key apart from an
  // explicit 1. Only then does a missing resolution list mean "no platen"; with an explicit 1 the
  // same gap is reported as an error below.
  if (slots.source == Source::kPlaten && UintOr(slots.enable, kNotGiven) == kNotGiven &&
      !ReadUintList(slots.resolutions, &resolutions)) {
    return true;
  }
  if (!ReadUintList(slots.resolutions, &resolutions) || !ReadUintList(slots.modes, &modes)) {
    return Fail(error, std::string("the device specification enables the ") + SourceTitle(slots.source) +
                           " but lacks its lists (" + slots.keys + ")");
  }
  if (!support_48) {
    // Codes 3 and 4 are the 16-bit modes kGray16 and kColor48. Without 48-bit support a list of 0,
    // 2, 3, 4 shrinks to 0, 2.
    modes.erase(std::remove_if(modes.begin(), modes.end(), [](unsigned int m) { return m >= 3; }), modes.end());
  }
  caps->source = slots.source;
  caps->resolutions.assign(resolutions.begin(), resolutions.end());
  caps->modes = ModesOfCodes(modes);
  // The lists were not empty when read, but the modes can be by now: a list holding just code 3
  // loses it without 48-bit support, and ModesOfCodes drops unknown codes.
  if (caps->resolutions.empty() || caps->modes.empty()) {
    return Fail(error, std::string("the device specification gives the ") + SourceTitle(slots.source) +
                           " no resolution or no mode it can scan");
  }
  // Starting values for a source whose size cannot be read: 216 x 356 mm, or the platen's size
  // once a platen has been loaded. For the platen itself `platen` is still null.
  float size_mm[4] = {216.0f, 356.0f, 0.0f, 0.0f};
  if (platen != nullptr) {
    size_mm[0] = static_cast<float>(platen->width_mm);
    size_mm[1] = static_cast<float>(platen->height_mm);
  }
  int count = 0;
  if (slots.area != 0) {
    // The array holds left, top, right, bottom at this point, so right must exceed left and bottom
    // must exceed top. This keeps the width and height computed below positive.
    if (g_ParamDB.GetParam(slots.area, size_mm, 4, &count) != 0 || count != 4 || size_mm[2] <= size_mm[0] ||
        size_mm[3] <= size_mm[1]) {
      return Fail(error, std::string("the device specification gives the ") + SourceTitle(slots.source) +
                             " no area (left, top, right, bottom)");
    }
    // Left and top must be saved before the next two lines overwrite them with width and height.
    // An area of 10, 20, 46, 44 gives left 10, top 20, width 36 and height 24.
    caps->left_mm = size_mm[0];
    caps->top_mm = size_mm[1];
    size_mm[0] = size_mm[2] - size_mm[0];
    size_mm[1] = size_mm[3] - size_mm[1];
  } else if (g_ParamDB.GetParam(slots.size, size_mm, 2, &count) != 0 || count != 2) {
    // The duplex feeder takes the feeder's size when it gives none of its own.
    if (slots.source == Source::kDuplex) g_ParamDB.GetParam(kParamFeederScanSize, size_mm, 2, &count);
  }
  caps->width_mm = size_mm[0];
  caps->height_mm = size_mm[1];
  // The preview resolution where the file gives one it offers, else the
  // lowest.
  const unsigned int preview = slots.preview != 0 ? UintOr(slots.preview, 0) : 0;
  // With resolutions 300, 100, 600 a preview value of 150 is not offered, so 100 is taken. A
  // missing preview value reads as 0 and normally ends the same way. Dereferencing the minimum
  // relies on the list being non-empty, as checked above.
  caps->preview_dpi = std::find(resolutions.begin(), resolutions.end(), preview) != resolutions.end()
                          ? preview
                          : *std::min_element(resolutions.begin(), resolutions.end());
  *enabled = true;
  // `*enabled` is set as the last step, so each earlier return leaves it false.
  return true;
}

// Makes `caps` the capabilities a scan is checked against.
bool DefineSourceCapabilities(const SourceCaps& caps, std::string* error) {
  // Defines the slots in sequence and stops at the first failure, which can leave some slots with
  // the new source's values and others with the previous one's.
  std::vector<unsigned int> resolutions(caps.resolutions.begin(), caps.resolutions.end());
  std::vector<unsigned int> modes;
  for (ScanMode mode : caps.modes) modes.push_back(ModeCode(mode));
  if (!DefineEnumeration(kCapResolution, resolutions, error) || !DefineEnumeration(kCapScanMode, modes, error)) {
    return false;
  }
  // `caps.resolutions` must not be empty, because both iterators are dereferenced below.
  auto [lowest, highest] = std::minmax_element(resolutions.begin(), resolutions.end());
  const auto width = static_cast<float>(caps.width_mm);
  const auto height = static_cast<float>(caps.height_mm);
  const auto smallest = static_cast<float>(kMinimumAreaMm);
  KULONG rc = g_ParamDB.SetCapabilityRange(kCapResolutionSpan, *lowest, true, *lowest, *lowest, *highest, 1u);
  // Current value and default are the full width, and the range runs from kMinimumAreaMm up to it
  // in steps of 0.1 mm. The values are passed as float, the type RangeMaximum reads them back
  // with.
  if (rc == 0) rc = g_ParamDB.SetCapabilityRange(kCapScanWidth, width, true, width, smallest, width, 0.1f);
  if (rc == 0) rc = g_ParamDB.SetCapabilityRange(kCapScanHeight, height, true, height, smallest, height, 0.1f);
  if (rc == 0) rc = g_ParamDB.SetCapabilityRange(kCapOrientation, 0, true, 0, 0, 7, 1);
  return rc == 0 || Fail(error, Failed("defining a capability failed", rc));
}

}  // namespace

// The reverse of ModesOfCodes for a single mode. A mode that is not in the table gives 0, the same
// value as kBlackWhite.
std::uint32_t ModeCode(ScanMode mode) {
  for (const ModeCodeEntry& entry : kModeCodes) {
    if (entry.mode == mode) return entry.code;
  }
  return 0;
}

// The pointer refers into `sources` and becomes invalid when that vector grows or is replaced.
const SourceCaps* DeviceInfo::Find(Source source) const {
  for (const SourceCaps& caps : sources) {
    if (caps.source == source) return &caps;
  }
  return nullptr;
}

// An unlisted source gives "?" rather than null, so callers can build a std::string from the
// result directly.
const char* SourceName(Source source) {
  for (const NamedSource& named : kSources) {
    if (named.source == source) return named.name;
  }
  return "?";
}

const char* SourceTitle(Source source) {
  for (const NamedSource& named : kSources) {
    if (named.source == source) return named.title;
  }
  return "?";
}

// Compares the exact short name, not the title: "adf" is accepted, "feeder" is not. On false
// `*source` keeps its old value.
bool SourceFromName(const std::string& name, Source* source) {
  for (const NamedSource& named : kSources) {
    if (name == named.name) {
      *source = named.source;
      return true;
    }
  }
  return false;
}

std::string SourceNames(const DeviceInfo& device) {
  std::string text;
  for (const SourceCaps& caps : device.sources) {
    if (!text.empty()) text += ", ";
    text += SourceName(caps.source);
  }
  return text;
}

std::string DescribeSource(const SourceCaps& caps) {
  std::vector<unsigned int> resolutions(caps.resolutions.begin(), caps.resolutions.end());
  std::string modes;
  for (ScanMode mode : caps.modes) modes += (modes.empty() ? "" : ", ") + std::string(ModeName(mode));
  char size[64];
  std::snprintf(size, sizeof size, "up to %.1f x %.1f mm", caps.width_mm, caps.height_mm);
  return std::string(SourceName(caps.source)) + ": " + JoinNumbers(resolutions) + " dpi (preview " +
         std::to_string(caps.preview_dpi) + "); modes " + modes + "; " + size;
}

// The parameter database is initialised only after the image database has succeeded, and the
// message names the call that failed.
bool InitializeDatabases(std::string* error) {
  KULONG rc = g_ImageDB.Initialize();
  if (rc != 0) return Fail(error, Failed("ImageDB::Initialize", rc));
  rc = g_ParamDB.Initialize();
  return rc == 0 || Fail(error, Failed("ParamDB::Initialize", rc));
}

// `*info` is reset once the file is loaded and then filled source by source, so after a later
// failure it may hold only part of the device.
bool LoadDevice(const std::string& device_file, DeviceInfo* info, std::string* error) {
  if (!InitializeDatabases(error)) return false;
  KULONG rc = 0;

  // The loader finds the IPM file in the folder of the anchor path.
  std::wstring anchor = util::Widen(device_file);
  // The length includes the terminating zero, hence the + 1.
  rc = g_ParamDB.SetParam(kParamDeviceAnchor, anchor.c_str(), static_cast<int>(anchor.size() + 1));
  if (rc != 0) return Fail(error, Failed("setting the device path", rc));
  // Only the bare file name goes to the loader; the folder comes from the anchor, which must
  // therefore be set first.
  std::wstring name = util::Widen(FileName(device_file));
  rc = g_ParamDB.SetParametersFromIPM(name.c_str());
  // Copied at once, because building the message below can itself change errno.
  const int cause = errno;  // the system's, when the file could not be read
  if (rc != 0 && rc != PDB_ERR_COPY) {
    return Fail(error, Failed(("loading " + device_file).c_str(), rc) +
                           (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()));
  }
  // PDB_ERR_COPY: some keys were not stored; the set-up goes on with what
  // it needs and says so below if that is missing.
  *info = DeviceInfo();
  info->device_file = device_file;

  wchar_t product[256] = {};
  int product_length = 0;
  if (g_ParamDB.GetParam(kParamProductName, product, 256, &product_length) == 0) info->product = util::Narrow(product);

  const bool support_48 = UintOr(kParamSupport48Bpp, 0) != 0;
  for (const SourceSlots& slots : kSourceSlots) {
    SourceCaps caps;
    bool enabled = false;
    // Find gives null until the platen has been added to `sources`. ReadSource uses the pointer
    // only during the call, before push_back can move the elements.
    if (!ReadSource(slots, support_48, info->Find(Source::kPlaten), &caps, &enabled, error)) return false;
    if (!enabled) continue;
    // What the capabilities really hold, read back from the database.
    if (!DefineSourceCapabilities(caps, error)) return false;
    // The read-back has to happen in this pass, since the next source overwrites the same slots.
    // `preview_dpi`, `left_mm` and `top_mm` have no capability and keep what ReadSource stored.
    caps.resolutions.clear();
    for (unsigned int dpi : EnumerationValues(kCapResolution)) caps.resolutions.push_back(dpi);
    caps.modes = ModesOfCodes(EnumerationValues(kCapScanMode));
    caps.width_mm = RangeMaximum(kCapScanWidth);
    caps.height_mm = RangeMaximum(kCapScanHeight);
    info->sources.push_back(caps);
  }
  if (info->sources.empty()) {
    return Fail(error, "the device specification enables no source (no platen resolution list ResolutionList_Platen, "
                       "EnablePlaten, EnableADF and EnableFAU all off)");
  }
  const SourceCaps& first = info->sources.front();
  info->resolutions = first.resolutions;
  info->modes = first.modes;
  info->platen_width_mm = first.width_mm;
  info->platen_height_mm = first.height_mm;
  // After the loop the slots describe the last enabled source. Defining the first one again makes
  // them agree with the values just copied into `info`.
  return DefineSourceCapabilities(first, error);
}

bool CheckSettings(const ScanSettings& settings, const DeviceInfo& info, DeviceSettings* device, std::string* error) {
  const SourceCaps* source = info.Find(settings.source);
  if (source == nullptr) {
    return Fail(error, std::string("the device has no ") + SourceTitle(settings.source) + "; its sources are " +
                           SourceNames(info));
  }
  // The slots may still describe another source from LoadDevice or an earlier check.
  if (!DefineSourceCapabilities(*source, error)) return false;
  const std::string title = SourceTitle(settings.source);
  // The requested settings, checked by the capabilities themselves.
  if (g_ParamDB.SetCurrentCapability(kCapResolution, static_cast<unsigned int>(settings.dpi)) != 0) {
    return Fail(error, "the device does not offer " + std::to_string(settings.dpi) + " dpi; its " + title +
                           " resolutions are " + JoinNumbers(EnumerationValues(kCapResolution)));
  }
  if (g_ParamDB.SetCurrentCapability(kCapScanMode, static_cast<unsigned int>(ModeCode(settings.mode))) != 0) {
    return Fail(error, std::string("the device does not offer mode ") + ModeName(settings.mode) + "; its " + title +
                           " modes are " + JoinNumbers(EnumerationValues(kCapScanMode), ModeNameOfCode));
  }
  char limit[128];
  std::snprintf(limit, sizeof limit, "of %.1f x %.1f mm", source->width_mm, source->height_mm);
  // Tested ahead of the width and height capabilities so that a tiny area gets its own message
  // instead of "does not fit". The 1e-6 absorbs floating-point error around exactly 1 mm.
  if (settings.width_mm < kMinimumAreaMm - 1e-6 || settings.height_mm < kMinimumAreaMm - 1e-6) {
    char small[96];
    std::snprintf(small, sizeof small, "the scan area is smaller than %.0f mm on a side", kMinimumAreaMm);
    return Fail(error, small);
  }
  // A thousandth of a millimetre is rounding (SANE's fixed-point values).
  constexpr double kSlackMm = 1e-3;
  // The offsets count from the corner of the source's scan area. On a 216 mm wide source, left 10
  // with width 206.0005 passes within the slack, while width 206.002 is refused.
  if (g_ParamDB.SetCurrentCapability(kCapScanWidth, static_cast<float>(settings.width_mm)) != 0 ||
      g_ParamDB.SetCurrentCapability(kCapScanHeight, static_cast<float>(settings.height_mm)) != 0 ||
      settings.left_mm < 0 || settings.top_mm < 0 ||
      settings.left_mm + settings.width_mm > source->width_mm + kSlackMm ||
      settings.top_mm + settings.height_mm > source->height_mm + kSlackMm) {
    return Fail(error, "the page does not fit the " + title + " " + limit);
  }
  if (g_ParamDB.SetCurrentCapability(kCapOrientation, static_cast<int>(settings.orientation)) != 0) {
    return Fail(error, "orientation must be 0..7");
  }

  device->product = info.product;
  device->device_file = info.device_file;
  // A pixel count given in the request takes precedence; 0 means that it is worked out from
  // millimetres and dpi.
  device->width_pixels = settings.width_pixels != 0 ? settings.width_pixels : PixelsOf(settings.width_mm, settings.dpi);
  device->height_lines = settings.height_lines != 0 ? settings.height_lines : PixelsOf(settings.height_mm, settings.dpi);
  if (device->width_pixels == 0 || device->height_lines == 0) return Fail(error, "the page is smaller than one pixel");
  return true;
}

bool PrepareDevice(const ScanSettings& settings, const std::string& device_file, DeviceSettings* device,
                   std::string* error) {
  DeviceInfo info;
  // The whole device is loaded anew on each call, and `device` is not touched when loading fails.
  return LoadDevice(device_file, &info, error) && CheckSettings(settings, info, device, error);
}

}  // namespace korval::sim
