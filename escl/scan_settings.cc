// SPDX-License-Identifier: MIT
#include "escl/scan_settings.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <pugixml.hpp>

#include "escl/limits.h"
#include "escl/namespaces.h"
#include "escl/xml_form.h"

namespace korval::escl {

namespace {

struct ColorModeName_ {
  ColorMode mode;
  const char* name;
};
constexpr ColorModeName_ kColorModeNames[] = {{ColorMode::kBlackAndWhite1, "BlackAndWhite1"},
                                              {ColorMode::kGrayscale8, "Grayscale8"},
                                              {ColorMode::kGrayscale16, "Grayscale16"},
                                              {ColorMode::kRgb24, "RGB24"},
                                              {ColorMode::kRgb48, "RGB48"}};

// eSCL ScanSettings elements that clients send and that this scanner
// ignores without a note in the log.
constexpr const char* kIgnoredElements[] = {
    "Intent",      "ContentType",     "Brightness",         "Contrast",   "Sharpen",
    "Threshold",   "Gamma",           "Highlight",          "Shadow",     "NoiseRemoval",
    "CompressionFactor", "FeedDirection", "BlankPageDetection", "BlankPageDetectionAndRemoval",
    "ColorSpace",  "CcdChannel",      "BinaryRendering",    "JobName",    "JobOriginatingUserName",
    "AdfOption",   "ScanRegionsExt"};

// The names this parser reads: one of them outside the eSCL namespaces is a
// client's slip (a wrong or missing namespace), which would otherwise pass
// as an unknown element and give a scan the client did not ask for.
constexpr const char* kReadElements[] = {
    "Version",     "ScanRegions",    "ScanRegion",   "Width",          "Height",            "XOffset",
    "YOffset",     "ContentRegionUnits", "InputSource", "ColorMode",   "XResolution",       "YResolution",
    "DocumentFormat", "DocumentFormatExt", "Duplex"};

bool IsReadElement(const char* local) {
  for (const char* name : kReadElements) {
    if (std::strcmp(name, local) == 0) return true;
  }
  return false;
}

// "2.0", "2.63": the form of every eSCL version.
bool IsVersionNumber(const std::string& text) {
  const std::size_t dot = text.find('.');
  auto digits = [](const std::string& part) {
    return !part.empty() && part.size() <= 2 && part.find_first_not_of("0123456789") == std::string::npos;
  };
  return dot != std::string::npos && digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

class Reader {
 public:
  explicit Reader(std::string* error) : error_(error) {}

  bool Fail(const std::string& reason) {
    if (error_->empty()) *error_ = reason;
    return false;
  }

  // The namespace URI of `node`'s prefix, looked up through the xmlns
  // declarations in scope; nullptr when undeclared.
  static const char* NamespaceOf(const pugi::xml_node& node) {
    const char* name = node.name();
    const char* colon = std::strchr(name, ':');
    std::string attribute = colon == nullptr ? "xmlns" : "xmlns:" + std::string(name, colon);
    for (pugi::xml_node scope = node; scope; scope = scope.parent()) {
      if (scope.type() != pugi::node_element) break;
      pugi::xml_attribute declared = scope.attribute(attribute.c_str());
      if (declared) return declared.value();
    }
    return nullptr;
  }

  static const char* LocalName(const pugi::xml_node& node) {
    const char* colon = std::strchr(node.name(), ':');
    return colon == nullptr ? node.name() : colon + 1;
  }

  static bool IsEscl(const char* uri) {
    return uri != nullptr && (std::strcmp(uri, kScanNamespace) == 0 || std::strcmp(uri, kPwgNamespace) == 0);
  }

  // The element's local name, or nullptr (with the failure recorded) when it
  // is not in an eSCL namespace.
  const char* EsclName(const pugi::xml_node& node) {
    if (!IsEscl(NamespaceOf(node))) {
      Fail("element " + Printable(node.name()) + " is not in an eSCL namespace");
      return nullptr;
    }
    return LocalName(node);
  }

  // A child element's local name when it is in an eSCL namespace; nullptr
  // for an element of another namespace or none, which is skipped (and
  // noted as unknown). An undeclared prefix is malformed: nullptr with the
  // failure recorded.
  const char* ChildName(const pugi::xml_node& node) {
    const char* uri = NamespaceOf(node);
    if (uri == nullptr && std::strchr(node.name(), ':') != nullptr) {
      Fail("element " + Printable(node.name()) + " has an undeclared prefix");
      return nullptr;
    }
    if (IsEscl(uri)) return LocalName(node);
    if (IsReadElement(LocalName(node))) {
      Fail("element " + Printable(node.name()) + " is not in an eSCL namespace");
      return nullptr;
    }
    Skip(node, LocalName(node));
    return nullptr;
  }

  // Skips an element the server does not use with everything inside it,
  // counting its elements against the limit. Names outside the eSCL
  // vocabulary are noted for the log, each once.
  bool Skip(const pugi::xml_node& node, const char* local, bool known = false) {
    for (pugi::xml_node inner = node.first_child(); inner; inner = NextInside(node, inner)) {
      if (inner.type() == pugi::node_element && !Count()) return false;
    }
    if (known) return true;
    std::string name = Printable(local);
    if (unknown_.size() < kMaxSettingsElements && std::find(unknown_.begin(), unknown_.end(), name) == unknown_.end()) {
      unknown_.push_back(name);
    }
    return true;
  }

  // Fails when `node` holds text between its elements.
  bool ElementsOnly(const pugi::xml_node& node) {
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
      if (std::strspn(child.value(), " \t\r\n") != std::strlen(child.value())) {
        return Fail("text in " + Printable(LocalName(node)) + " outside its elements");
      }
    }
    return true;
  }

  std::vector<std::string> TakeUnknown() { return std::move(unknown_); }

  // The trimmed text of a plain text element; fails for child elements or
  // an empty value.
  bool Text(const pugi::xml_node& node, std::string* text) {
    text->clear();
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element) return Fail(Printable(node.name()) + " must hold text only");
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) *text += child.value();
    }
    std::size_t first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return Fail(Printable(node.name()) + " has no value");
    std::size_t last = text->find_last_not_of(" \t\r\n");
    *text = text->substr(first, last - first + 1);
    return true;
  }

  bool Number(const pugi::xml_node& node, std::uint32_t low, std::uint32_t high, std::uint32_t* value) {
    std::string text;
    if (!Text(node, &text)) return false;
    if (text.size() > 9) return Fail(Printable(node.name()) + " is out of range");
    std::uint32_t result = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return Fail(Printable(node.name()) + " is not a decimal number");
      result = result * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (result < low || result > high) return Fail(Printable(node.name()) + " is out of range");
    *value = result;
    return true;
  }

  // Records an element that may appear once.
  bool Once(const char* local) {
    if (!seen_.insert(local).second) return Fail(std::string("element ") + local + " appears twice");
    return true;
  }

  // MustHonor="false" on ScanRegions or ScanRegion (in any namespace).
  static bool MayClip(const pugi::xml_node& node) {
    for (pugi::xml_attribute attribute : node.attributes()) {
      const char* colon = std::strchr(attribute.name(), ':');
      const char* local = colon == nullptr ? attribute.name() : colon + 1;
      if (std::strcmp(local, "MustHonor") == 0) {
        return std::strcmp(attribute.value(), "false") == 0 || std::strcmp(attribute.value(), "0") == 0;
      }
    }
    return false;
  }

  // Clips the far edge of a region that may be clipped to `limit`.
  static void ClipEdge(std::uint32_t offset, std::uint32_t limit, std::uint32_t* size) {
    if (offset < limit && offset + *size > limit) *size = limit - offset;
  }

  // The units' value is a name of the eSCL namespace: "escl:" as every
  // client writes it (the prefix is seldom declared), or a prefix (or
  // the default namespace) that the document binds to eSCL.
  static bool IsThreeHundredths(const pugi::xml_node& node, const std::string& units) {
    const std::size_t colon = units.find(':');
    if (units.substr(colon == std::string::npos ? 0 : colon + 1) != "ThreeHundredthsOfInches") return false;
    if (units.compare(0, colon + 1, "escl:") == 0) return true;
    const std::string attribute = colon == std::string::npos ? "xmlns" : "xmlns:" + units.substr(0, colon);
    for (pugi::xml_node scope = node; scope && scope.type() == pugi::node_element; scope = scope.parent()) {
      if (pugi::xml_attribute declared = scope.attribute(attribute.c_str())) return IsEscl(declared.value());
    }
    return false;
  }

  bool Region(const pugi::xml_node& region_node, bool may_clip, ScanRegion* region) {
    std::set<std::string> seen;
    bool have_width = false, have_height = false;
    region->must_honor = !(may_clip || MayClip(region_node));
    // Sizes are read up to the numbers' own limit first when they may be
    // clipped.
    const std::uint32_t size_limit = region->must_honor ? kMaxRegionUnits : 999999999u;
    if (!ElementsOnly(region_node)) return false;
    for (pugi::xml_node child : region_node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!Count()) return false;
      const char* local = ChildName(child);
      if (local == nullptr) {
        if (!error_->empty()) return false;
        continue;
      }
      if (std::strcmp(local, "Width") == 0 || std::strcmp(local, "Height") == 0 || std::strcmp(local, "XOffset") == 0 ||
          std::strcmp(local, "YOffset") == 0 || std::strcmp(local, "ContentRegionUnits") == 0) {
        if (!seen.insert(local).second) return Fail(std::string("element ") + local + " appears twice");
      }
      if (std::strcmp(local, "Width") == 0) {
        if (!Number(child, 1, size_limit, &region->width)) return false;
        have_width = true;
      } else if (std::strcmp(local, "Height") == 0) {
        if (!Number(child, 1, size_limit, &region->height)) return false;
        have_height = true;
      } else if (std::strcmp(local, "XOffset") == 0) {
        if (!Number(child, 0, kMaxRegionUnits, &region->x_offset)) return false;
      } else if (std::strcmp(local, "YOffset") == 0) {
        if (!Number(child, 0, kMaxRegionUnits, &region->y_offset)) return false;
      } else if (std::strcmp(local, "ContentRegionUnits") == 0) {
        std::string units;
        if (!Text(child, &units)) return false;
        if (!IsThreeHundredths(child, units)) return Fail("ContentRegionUnits must be escl:ThreeHundredthsOfInches");
      } else if (!Skip(child, local)) {
        return false;
      }
    }
    if (!have_width || !have_height) return Fail("a ScanRegion needs Width and Height");
    if (!region->must_honor) {
      ClipEdge(region->x_offset, kMaxRegionUnits, &region->width);
      ClipEdge(region->y_offset, kMaxRegionUnits, &region->height);
    }
    if (region->x_offset + region->width > kMaxRegionUnits || region->y_offset + region->height > kMaxRegionUnits) {
      return Fail("the scan region is out of range");
    }
    return true;
  }

  bool Regions(const pugi::xml_node& regions_node, std::optional<ScanRegion>* region) {
    if (!ElementsOnly(regions_node)) return false;
    for (pugi::xml_node child : regions_node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!Count()) return false;
      const char* local = ChildName(child);
      if (local == nullptr) {
        if (!error_->empty()) return false;
        continue;
      }
      if (std::strcmp(local, "ScanRegion") != 0) {
        if (!Skip(child, local)) return false;
        continue;
      }
      if (region->has_value()) return Fail("only one ScanRegion is supported");
      ScanRegion value;
      if (!Region(child, MayClip(regions_node), &value)) return false;
      *region = value;
    }
    if (!region->has_value()) return Fail("ScanRegions holds no ScanRegion");
    return true;
  }

  static bool IsMediaType(const std::string& text) {
    if (text.size() > 64 || text.find('/') == std::string::npos) return false;
    for (char c : text) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
                c == '+' || c == '-';
      if (!ok) return false;
    }
    return true;
  }

  bool Settings(const pugi::xml_node& root, ScanSettings* settings) {
    std::string pwg_format, ext_format;
    if (!ElementsOnly(root)) return false;
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!Count()) return false;
      const char* local = ChildName(child);
      if (local == nullptr) {
        if (!error_->empty()) return false;
        continue;
      }
      std::string text;
      if (std::strcmp(local, "Version") == 0) {
        if (!Once(local) || !Text(child, &text)) return false;
        if (!IsVersionNumber(text)) return Fail("Version is not a version number such as 2.63");
      } else if (std::strcmp(local, "ScanRegions") == 0) {
        if (!Once(local) || !Regions(child, &settings->region)) return false;
      } else if (std::strcmp(local, "InputSource") == 0) {
        if (!Once(local) || !Text(child, &text)) return false;
        if (text == "Platen") {
          settings->source = InputSource::kPlaten;
        } else if (text == "Feeder") {
          settings->source = InputSource::kFeeder;
        } else if (text == "Camera") {
          settings->source = InputSource::kCamera;
        } else {
          return Fail("unknown InputSource " + Printable(text, 32));
        }
      } else if (std::strcmp(local, "ColorMode") == 0) {
        if (!Once(local) || !Text(child, &text)) return false;
        settings->color_mode = ColorModeFromName(text);
        if (!settings->color_mode) return Fail("unknown ColorMode " + Printable(text, 32));
      } else if (std::strcmp(local, "XResolution") == 0 || std::strcmp(local, "YResolution") == 0) {
        std::uint32_t value = 0;
        if (!Once(local) || !Number(child, 1, kMaxResolution, &value)) return false;
        (local[0] == 'X' ? settings->x_resolution : settings->y_resolution) = value;
      } else if (std::strcmp(local, "DocumentFormat") == 0 || std::strcmp(local, "DocumentFormatExt") == 0) {
        if (!Once(local) || !Text(child, &text)) return false;
        if (!IsMediaType(text)) return Fail(std::string(local) + " is not a media type");
        (std::strcmp(local, "DocumentFormat") == 0 ? pwg_format : ext_format) = text;
      } else if (std::strcmp(local, "Duplex") == 0) {
        if (!Once(local) || !Text(child, &text)) return false;
        if (text != "true" && text != "false" && text != "1" && text != "0") return Fail("Duplex is not a boolean");
        settings->duplex = text == "true" || text == "1";
      } else if (!Skip(child, local, IsIgnored(local))) {
        return false;
      }
    }
    // The extended element names the format exactly where both are given.
    settings->document_format = !ext_format.empty() ? ext_format : pwg_format;
    return true;
  }

 private:
  static bool IsIgnored(const char* local) {
    for (const char* name : kIgnoredElements) {
      if (std::strcmp(name, local) == 0) return true;
    }
    return false;
  }

  bool Count() {
    if (++elements_ > kMaxSettingsElements) return Fail("the document has too many elements");
    return true;
  }

  // The node after `inner` in document order, staying inside `top`.
  static pugi::xml_node NextInside(const pugi::xml_node& top, pugi::xml_node inner) {
    if (inner.first_child()) return inner.first_child();
    while (inner != top) {
      if (inner.next_sibling()) return inner.next_sibling();
      inner = inner.parent();
    }
    return pugi::xml_node();
  }

  std::string* error_;
  std::set<std::string> seen_;
  std::vector<std::string> unknown_;
  std::size_t elements_ = 0;
};

}  // namespace

const char* ColorModeName(ColorMode mode) {
  for (const ColorModeName_& entry : kColorModeNames) {
    if (entry.mode == mode) return entry.name;
  }
  return "?";
}

std::optional<ColorMode> ColorModeFromName(std::string_view name) {
  for (const ColorModeName_& entry : kColorModeNames) {
    if (name == entry.name) return entry.mode;
  }
  return std::nullopt;
}

bool ParseScanSettings(std::string_view document, ScanSettings* settings, std::string* error) {
  error->clear();
  if (document.size() > kMaxBodyBytes) {
    *error = "the document is larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    return false;
  }
  pugi::xml_document dom;
  pugi::xml_node root;
  if (!LoadRequestXml(document, &dom, &root, error)) return false;
  Reader reader(error);
  const char* local = reader.EsclName(root);
  if (local == nullptr) return false;
  if (std::strcmp(local, "ScanSettings") != 0) return reader.Fail("the root element is not ScanSettings");
  ScanSettings parsed_settings;
  if (!reader.Settings(root, &parsed_settings)) return false;
  parsed_settings.unknown_elements = reader.TakeUnknown();
  *settings = std::move(parsed_settings);
  return true;
}

}  // namespace korval::escl
