// SPDX-License-Identifier: MIT
#include "escl/scan_settings.h"

#include <cstring>
#include <set>

#include <pugixml.hpp>

#include "escl/limits.h"
#include "escl/namespaces.h"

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

// ScanSettings elements that clients send and that this scanner ignores.
constexpr const char* kIgnoredElements[] = {
    "Intent",      "ContentType",     "Brightness",         "Contrast",   "Sharpen",
    "Threshold",   "Gamma",           "Highlight",          "Shadow",     "NoiseRemoval",
    "CompressionFactor", "FeedDirection", "BlankPageDetection", "BlankPageDetectionAndRemoval",
    "ColorSpace",  "CcdChannel",      "BinaryRendering",    "JobName",    "JobOriginatingUserName",
    "AdfOption",   "ScanRegionsExt"};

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

  // The element's local name, or nullptr (with the failure recorded) when it
  // is not in an eSCL namespace.
  const char* EsclName(const pugi::xml_node& node) {
    const char* uri = NamespaceOf(node);
    if (uri == nullptr || (std::strcmp(uri, kScanNamespace) != 0 && std::strcmp(uri, kPwgNamespace) != 0)) {
      Fail(std::string("element ") + node.name() + " is not in an eSCL namespace");
      return nullptr;
    }
    return LocalName(node);
  }

  // The trimmed text of a plain text element; fails for child elements or
  // an empty value.
  bool Text(const pugi::xml_node& node, std::string* text) {
    text->clear();
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element) return Fail(std::string(node.name()) + " must hold text only");
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) *text += child.value();
    }
    std::size_t first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return Fail(std::string(node.name()) + " has no value");
    std::size_t last = text->find_last_not_of(" \t\r\n");
    *text = text->substr(first, last - first + 1);
    return true;
  }

  bool Number(const pugi::xml_node& node, std::uint32_t low, std::uint32_t high, std::uint32_t* value) {
    std::string text;
    if (!Text(node, &text)) return false;
    if (text.size() > 9) return Fail(std::string(node.name()) + " is out of range");
    std::uint32_t result = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return Fail(std::string(node.name()) + " is not a decimal number");
      result = result * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (result < low || result > high) return Fail(std::string(node.name()) + " is out of range");
    *value = result;
    return true;
  }

  // Records an element that may appear once.
  bool Once(const char* local) {
    if (!seen_.insert(local).second) return Fail(std::string("element ") + local + " appears twice");
    return true;
  }

  bool Region(const pugi::xml_node& region_node, ScanRegion* region) {
    std::set<std::string> seen;
    bool have_width = false, have_height = false;
    for (pugi::xml_node child : region_node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!Count()) return false;
      const char* local = EsclName(child);
      if (local == nullptr) return false;
      if (!seen.insert(local).second) return Fail(std::string("element ") + local + " appears twice");
      if (std::strcmp(local, "Width") == 0) {
        if (!Number(child, 1, kMaxRegionUnits, &region->width)) return false;
        have_width = true;
      } else if (std::strcmp(local, "Height") == 0) {
        if (!Number(child, 1, kMaxRegionUnits, &region->height)) return false;
        have_height = true;
      } else if (std::strcmp(local, "XOffset") == 0) {
        if (!Number(child, 0, kMaxRegionUnits, &region->x_offset)) return false;
      } else if (std::strcmp(local, "YOffset") == 0) {
        if (!Number(child, 0, kMaxRegionUnits, &region->y_offset)) return false;
      } else if (std::strcmp(local, "ContentRegionUnits") == 0) {
        std::string units;
        if (!Text(child, &units)) return false;
        std::size_t colon = units.find(':');
        if (units.substr(colon == std::string::npos ? 0 : colon + 1) != "ThreeHundredthsOfInches") {
          return Fail("ContentRegionUnits must be escl:ThreeHundredthsOfInches");
        }
      } else {
        return Fail(std::string("unknown element ") + local + " in ScanRegion");
      }
    }
    if (!have_width || !have_height) return Fail("a ScanRegion needs Width and Height");
    if (region->x_offset + region->width > kMaxRegionUnits || region->y_offset + region->height > kMaxRegionUnits) {
      return Fail("the scan region is out of range");
    }
    return true;
  }

  bool Regions(const pugi::xml_node& regions_node, std::optional<ScanRegion>* region) {
    for (pugi::xml_node child : regions_node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!Count()) return false;
      const char* local = EsclName(child);
      if (local == nullptr) return false;
      if (std::strcmp(local, "ScanRegion") != 0) return Fail(std::string("unknown element ") + local + " in ScanRegions");
      if (region->has_value()) return Fail("only one ScanRegion is supported");
      ScanRegion value;
      if (!Region(child, &value)) return false;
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
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!Count()) return false;
      const char* local = EsclName(child);
      if (local == nullptr) return false;
      std::string text;
      if (std::strcmp(local, "Version") == 0) {
        if (!Once(local) || !Text(child, &text)) return false;
        if (text.size() > 8) return Fail("Version is not a version number");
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
          return Fail("unknown InputSource " + text.substr(0, 32));
        }
      } else if (std::strcmp(local, "ColorMode") == 0) {
        if (!Once(local) || !Text(child, &text)) return false;
        settings->color_mode = ColorModeFromName(text);
        if (!settings->color_mode) return Fail("unknown ColorMode " + text.substr(0, 32));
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
      } else if (IsIgnored(local)) {
        if (!Once(local) || !Ignored(child)) return false;
      } else {
        return Fail(std::string("unknown element ") + local);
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

  // An ignored element may hold text or a flat list of eSCL elements (as
  // BlankPageDetection and ScanRegionsExt may), nothing deeper.
  bool Ignored(const pugi::xml_node& node) {
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!Count() || EsclName(child) == nullptr) return false;
      for (pugi::xml_node grandchild : child.children()) {
        if (grandchild.type() == pugi::node_element) return Fail(std::string(node.name()) + " is nested too deeply");
      }
    }
    return true;
  }

  bool Count() {
    if (++elements_ > kMaxSettingsElements) return Fail("the document has too many elements");
    return true;
  }

  std::string* error_;
  std::set<std::string> seen_;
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
  // Document type declarations are kept as nodes so that they can be
  // refused; pugixml itself never expands entities other than the five
  // predefined ones and character references.
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  pugi::xml_parse_result parsed = dom.load_buffer(document.data(), document.size(), options, pugi::encoding_utf8);
  if (!parsed) {
    *error = std::string("not well-formed XML: ") + parsed.description();
    return false;
  }
  Reader reader(error);
  pugi::xml_node root;
  for (pugi::xml_node node : dom.children()) {
    if (node.type() == pugi::node_doctype) return reader.Fail("document type declarations are refused");
    if (node.type() != pugi::node_element) continue;
    if (root) return reader.Fail("more than one root element");
    root = node;
  }
  if (!root) return reader.Fail("no root element");
  const char* local = reader.EsclName(root);
  if (local == nullptr) return false;
  if (std::strcmp(local, "ScanSettings") != 0) return reader.Fail("the root element is not ScanSettings");
  ScanSettings parsed_settings;
  if (!reader.Settings(root, &parsed_settings)) return false;
  *settings = std::move(parsed_settings);
  return true;
}

}  // namespace korval::escl
