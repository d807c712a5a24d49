// SPDX-License-Identifier: MIT
#include "wsd/scan_ticket.h"

#include <algorithm>
#include <cstring>

#include "escl/xml_form.h"
#include "wsd/limits.h"
#include "wsd/namespaces.h"

namespace korval::wsd {

using escl::Printable;

namespace {

struct ColorName {
  ColorMode mode;
  const char* name;
};
constexpr ColorName kColorNames[] = {{ColorMode::kBlackAndWhite1, "BlackAndWhite1"},
                                     {ColorMode::kGrayscale8, "Grayscale8"},
                                     {ColorMode::kGrayscale16, "Grayscale16"},
                                     {ColorMode::kRgb24, "RGB24"},
                                     {ColorMode::kRgb48, "RGB48"}};

// Reads the scan-namespace children of one element: each name at most
// once, text-only elements given as text.
class Reader {
 public:
  explicit Reader(Fault* fault) : fault_(fault) {}

  bool Fail(const std::string& reason) {
    *fault_ = faults::InvalidArgs(reason);
    return false;
  }

  // The one child `local` of `parent` in the scan namespace (empty when
  // absent); false when it is there twice.
  bool Child(const pugi::xml_node& parent, const char* local, pugi::xml_node* out) {
    *out = pugi::xml_node();
    for (pugi::xml_node child : parent.children()) {
      if (!Is(child, kScanNamespace, local)) continue;
      if (*out) return Fail(std::string("the ticket has more than one ") + local);
      *out = child;
    }
    return true;
  }

  bool Text(const pugi::xml_node& element, std::string* out) {
    for (pugi::xml_node child : element.children()) {
      if (child.type() == pugi::node_element) return Fail(std::string(LocalName(element)) + " holds an element");
    }
    std::string text = Trimmed(element.text().get());
    if (text.empty()) return Fail(std::string(LocalName(element)) + " is empty");
    if (text.size() > kMaxTokenBytes) return Fail(std::string(LocalName(element)) + " is too long");
    *out = std::move(text);
    return true;
  }

  bool Number(const pugi::xml_node& element, std::uint32_t min, std::uint32_t max, std::uint32_t* out) {
    std::string text;
    if (!Text(element, &text)) return false;
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
      return Fail(std::string(LocalName(element)) + " is not a number: " + Printable(text));
    }
    const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(text));
    if (value < min || value > max) {
      return Fail(std::string(LocalName(element)) + " " + text + " is outside " + std::to_string(min) + ".." +
                  std::to_string(max));
    }
    *out = value;
    return true;
  }

  bool OptionalNumber(const pugi::xml_node& parent, const char* local, std::uint32_t min, std::uint32_t max,
                      std::optional<std::uint32_t>* out) {
    pugi::xml_node element;
    if (!Child(parent, local, &element)) return false;
    if (!element) return true;
    std::uint32_t value = 0;
    if (!Number(element, min, max, &value)) return false;
    *out = value;
    return true;
  }

  bool Side(const pugi::xml_node& side, MediaSide* out) {
    pugi::xml_node color, resolution, region;
    if (!Child(side, "ColorProcessing", &color) || !Child(side, "Resolution", &resolution) ||
        !Child(side, "ScanRegion", &region)) {
      return false;
    }
    if (color) {
      std::string name;
      if (!Text(color, &name)) return false;
      out->color = ColorModeFromName(name);
      if (!out->color) return Fail("ColorProcessing " + Printable(name) + " is not a known colour mode");
    }
    if (resolution) {
      if (!OptionalNumber(resolution, "Width", 1, kMaxResolution, &out->x_resolution) ||
          !OptionalNumber(resolution, "Height", 1, kMaxResolution, &out->y_resolution)) {
        return false;
      }
      if (!out->x_resolution) return Fail("Resolution has no Width");
      if (!out->y_resolution) out->y_resolution = out->x_resolution;
    }
    if (region) {
      std::optional<std::uint32_t> x, y, width, height;
      if (!OptionalNumber(region, "ScanRegionXOffset", 0, kMaxRegionUnits, &x) ||
          !OptionalNumber(region, "ScanRegionYOffset", 0, kMaxRegionUnits, &y) ||
          !OptionalNumber(region, "ScanRegionWidth", 1, kMaxRegionUnits, &width) ||
          !OptionalNumber(region, "ScanRegionHeight", 1, kMaxRegionUnits, &height)) {
        return false;
      }
      if (!width || !height) return Fail("ScanRegion has no ScanRegionWidth or ScanRegionHeight");
      Region r{x.value_or(0), y.value_or(0), *width, *height};
      if (r.x_offset + r.width > kMaxRegionUnits || r.y_offset + r.height > kMaxRegionUnits) {
        return Fail("ScanRegion reaches beyond " + std::to_string(kMaxRegionUnits) + " thousandths of an inch");
      }
      out->region = r;
    }
    return true;
  }

  bool Ticket(const pugi::xml_node& request, ScanTicket* out) {
    pugi::xml_node ticket, parameters;
    if (!Child(request, "ScanTicket", &ticket)) return false;
    if (!ticket) return Fail("the request has no ScanTicket");
    if (!Child(ticket, "DocumentParameters", &parameters)) return false;
    if (!parameters) return Fail("the ScanTicket has no DocumentParameters");
    pugi::xml_node format, images, source, sides;
    if (!Child(parameters, "Format", &format) || !Child(parameters, "ImagesToTransfer", &images) ||
        !Child(parameters, "InputSource", &source) || !Child(parameters, "MediaSides", &sides)) {
      return false;
    }
    if (format) {
      if (!Text(format, &out->format)) return false;
      if (out->format.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
          std::string::npos) {
        return Fail("Format " + Printable(out->format) + " is not a format name");
      }
    }
    if (images && !Number(images, 0, kMaxImagesToTransfer, &out->images_to_transfer)) return false;
    if (source) {
      std::string name;
      if (!Text(source, &name)) return false;
      if (name == "Platen") out->source = InputSource::kPlaten;
      else if (name == "ADF") out->source = InputSource::kAdf;
      else if (name == "ADFDuplex") out->source = InputSource::kAdfDuplex;
      else return Fail("InputSource " + Printable(name) + " is not Platen, ADF or ADFDuplex");
    }
    if (sides) {
      pugi::xml_node front, back;
      if (!Child(sides, "MediaFront", &front) || !Child(sides, "MediaBack", &back)) return false;
      if (front && !Side(front, &out->front)) return false;
      if (back) {
        MediaSide side;
        if (!Side(back, &side)) return false;
        out->back = side;
      }
    }
    return true;
  }

 private:
  Fault* fault_;
};

bool Offers(const std::vector<std::uint32_t>& values, std::uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

std::optional<Fault> CheckSide(const MediaSide& side, const SourceCaps& caps, const char* which, MediaSide* out) {
  *out = side;
  if (caps.colors.empty() || caps.widths.empty() || caps.heights.empty()) {
    return faults::InternalError(std::string("the ") + which + " has no capabilities");
  }
  if (side.color && std::find(caps.colors.begin(), caps.colors.end(), *side.color) == caps.colors.end()) {
    return faults::NotOffered(std::string("the ") + which + " does not offer " + ColorModeName(*side.color));
  }
  if (side.x_resolution && !Offers(caps.widths, *side.x_resolution)) {
    return faults::NotOffered(std::string("the ") + which + " does not offer " +
                                     std::to_string(*side.x_resolution) + " dpi across");
  }
  if (side.y_resolution && !Offers(caps.heights, *side.y_resolution)) {
    return faults::NotOffered(std::string("the ") + which + " does not offer " +
                                     std::to_string(*side.y_resolution) + " dpi along");
  }
  if (side.region) {
    const Region& r = *side.region;
    if (r.width < caps.min_width || r.height < caps.min_height || r.x_offset + r.width > caps.max_width ||
        r.y_offset + r.height > caps.max_height) {
      return faults::NotOffered(std::string("the region does not fit the ") + which);
    }
  }
  if (!out->color) out->color = caps.colors.front();
  if (!out->x_resolution) out->x_resolution = caps.widths.front();
  if (!out->y_resolution) out->y_resolution = caps.heights.front();
  if (!out->region) out->region = Region{0, 0, caps.max_width, caps.max_height};
  return std::nullopt;
}

}  // namespace

const char* InputSourceName(InputSource source) {
  switch (source) {
    case InputSource::kPlaten: return "Platen";
    case InputSource::kAdf: return "ADF";
    case InputSource::kAdfDuplex: return "ADFDuplex";
  }
  return "Platen";
}

const char* ColorModeName(ColorMode mode) {
  for (const ColorName& entry : kColorNames) {
    if (entry.mode == mode) return entry.name;
  }
  return "?";
}

std::optional<ColorMode> ColorModeFromName(const std::string& name) {
  for (const ColorName& entry : kColorNames) {
    if (name == entry.name) return entry.mode;
  }
  return std::nullopt;
}

bool ReadScanTicket(const pugi::xml_node& request, ScanTicket* ticket, Fault* fault) {
  ScanTicket read;
  Reader reader(fault);
  if (!reader.Ticket(request, &read)) return false;
  *ticket = std::move(read);
  return true;
}

std::optional<Fault> CheckTicket(const ScanTicket& ticket, const ScannerCaps& caps, ScanTicket* resolved) {
  ScanTicket out = ticket;
  if (!out.source) out.source = caps.has_platen ? InputSource::kPlaten : InputSource::kAdf;
  const InputSource source = *out.source;
  if (source == InputSource::kPlaten && !caps.has_platen) return faults::NotOffered("the scanner has no platen");
  if (source != InputSource::kPlaten && !caps.has_adf) return faults::NotOffered("the scanner has no feeder");
  if (source == InputSource::kAdfDuplex && !caps.adf_duplex) {
    return faults::NotOffered("the feeder does not scan both sides");
  }
  if (caps.formats.empty()) return faults::InternalError("the scanner offers no format");
  if (out.format.empty()) out.format = caps.formats.front();
  if (std::find(caps.formats.begin(), caps.formats.end(), out.format) == caps.formats.end()) {
    return faults::FormatNotSupported("the scanner does not offer the format " + Printable(out.format));
  }
  if (source == InputSource::kPlaten && out.images_to_transfer > 1) {
    return faults::NotOffered("the platen gives one image");
  }
  SourceCaps front = source == InputSource::kPlaten ? caps.platen : caps.adf_front;
  if (source == InputSource::kAdfDuplex) {
    // Both sides of a sheet pass the duplex unit: the front's area is at
    // most the back's.
    front.max_width = std::min(front.max_width, caps.adf_back.max_width);
    front.max_height = std::min(front.max_height, caps.adf_back.max_height);
  }
  if (auto fault = CheckSide(ticket.front, front, source == InputSource::kPlaten ? "platen" : "feeder", &out.front)) {
    return fault;
  }
  if (source == InputSource::kAdfDuplex) {
    // A back side the client left out is scanned as the front.
    MediaSide back_request = ticket.back ? *ticket.back : out.front;
    MediaSide back;
    if (auto fault = CheckSide(back_request, caps.adf_back, "back of the feeder", &back)) return fault;
    out.back = back;
  } else {
    out.back.reset();
  }
  if (resolved != nullptr) *resolved = out;
  return std::nullopt;
}

}  // namespace korval::wsd
