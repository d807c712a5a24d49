// SPDX-License-Identifier: MIT
#include "wsd/scanner_elements.h"

#include <string>

#include "wsd/namespaces.h"
#include "wsd/soap.h"

namespace korval::wsd {

namespace {

void AddSize(pugi::xml_node parent, const char* name, std::uint32_t width, std::uint32_t height) {
  pugi::xml_node size = parent.append_child(name);
  AddNumber(size, "wscn:Width", width);
  AddNumber(size, "wscn:Height", height);
}

// One source side's capabilities; `prefix` is "Platen" or "ADF".
void AppendSource(pugi::xml_node parent, const std::string& prefix, const SourceCaps& caps) {
  const std::uint32_t optical =
      caps.optical_resolution != 0 ? caps.optical_resolution : (caps.widths.empty() ? 0 : caps.widths.back());
  AddSize(parent, ("wscn:" + prefix + "OpticalResolution").c_str(), optical, optical);
  pugi::xml_node resolutions = parent.append_child(("wscn:" + prefix + "Resolutions").c_str());
  pugi::xml_node widths = resolutions.append_child("wscn:Widths");
  for (std::uint32_t dpi : caps.widths) AddNumber(widths, "wscn:Width", dpi);
  pugi::xml_node heights = resolutions.append_child("wscn:Heights");
  for (std::uint32_t dpi : caps.heights) AddNumber(heights, "wscn:Height", dpi);
  pugi::xml_node colors = parent.append_child(("wscn:" + prefix + "Color").c_str());
  for (ColorMode mode : caps.colors) AddText(colors, "wscn:ColorEntry", ColorModeName(mode));
  AddSize(parent, ("wscn:" + prefix + "MinimumSize").c_str(), caps.min_width, caps.min_height);
  AddSize(parent, ("wscn:" + prefix + "MaximumSize").c_str(), caps.max_width, caps.max_height);
}

void AppendRange(pugi::xml_node parent, const char* name, int min, int max) {
  pugi::xml_node range = parent.append_child(name);
  AddText(range, "wscn:MinValue", std::to_string(min));
  AddText(range, "wscn:MaxValue", std::to_string(max));
}

void AppendConfiguration(pugi::xml_node parent, const ScannerCaps& caps) {
  pugi::xml_node configuration = parent.append_child("wscn:ScannerConfiguration");
  pugi::xml_node settings = configuration.append_child("wscn:DeviceSettings");
  pugi::xml_node formats = settings.append_child("wscn:FormatsSupported");
  for (const std::string& format : caps.formats) AddText(formats, "wscn:FormatValue", format);
  AppendRange(settings, "wscn:CompressionQualityFactorSupported", 1, 100);
  AddText(settings.append_child("wscn:ContentTypesSupported"), "wscn:ContentTypeValue", "Auto");
  AddText(settings, "wscn:DocumentSizeAutoDetectSupported", "false");
  AddText(settings, "wscn:AutoExposureSupported", "false");
  AddText(settings, "wscn:BrightnessSupported", "false");
  AddText(settings, "wscn:ContrastSupported", "false");
  pugi::xml_node scaling = settings.append_child("wscn:ScalingRangeSupported");
  AppendRange(scaling, "wscn:ScalingWidth", 100, 100);
  AppendRange(scaling, "wscn:ScalingHeight", 100, 100);
  AddText(settings.append_child("wscn:RotationsSupported"), "wscn:RotationValue", "0");
  if (caps.has_platen) AppendSource(configuration.append_child("wscn:Platen"), "Platen", caps.platen);
  if (caps.has_adf) {
    pugi::xml_node adf = configuration.append_child("wscn:ADF");
    AddText(adf, "wscn:ADFSupportsDuplex", caps.adf_duplex ? "true" : "false");
    AppendSource(adf.append_child("wscn:ADFFront"), "ADF", caps.adf_front);
    if (caps.adf_duplex) AppendSource(adf.append_child("wscn:ADFBack"), "ADF", caps.adf_back);
  }
}

void AppendDescription(pugi::xml_node parent, const ScannerDescription& description) {
  pugi::xml_node node = parent.append_child("wscn:ScannerDescription");
  AddText(node, "wscn:ScannerName", description.name);
  if (!description.info.empty()) AddText(node, "wscn:ScannerInfo", description.info);
  if (!description.location.empty()) AddText(node, "wscn:ScannerLocation", description.location);
}

void AppendStatus(pugi::xml_node parent, const ScannerStatus& status) {
  pugi::xml_node node = parent.append_child("wscn:ScannerStatus");
  AddText(node, "wscn:ScannerCurrentTime", status.current_time);
  AddText(node, "wscn:ScannerState", ScannerStateName(status.state));
  pugi::xml_node reasons = node.append_child("wscn:ScannerStateReasons");
  if (status.reasons.empty()) AddText(reasons, "wscn:ScannerStateReason", "None");
  for (const std::string& reason : status.reasons) AddText(reasons, "wscn:ScannerStateReason", reason);
}

void AppendSide(pugi::xml_node parent, const char* name, const MediaSide& side) {
  pugi::xml_node node = parent.append_child(name);
  if (side.region) {
    pugi::xml_node region = node.append_child("wscn:ScanRegion");
    AddNumber(region, "wscn:ScanRegionXOffset", side.region->x_offset);
    AddNumber(region, "wscn:ScanRegionYOffset", side.region->y_offset);
    AddNumber(region, "wscn:ScanRegionWidth", side.region->width);
    AddNumber(region, "wscn:ScanRegionHeight", side.region->height);
  }
  if (side.color) AddText(node, "wscn:ColorProcessing", ColorModeName(*side.color));
  if (side.x_resolution) {
    pugi::xml_node resolution = node.append_child("wscn:Resolution");
    AddNumber(resolution, "wscn:Width", *side.x_resolution);
    AddNumber(resolution, "wscn:Height", side.y_resolution.value_or(*side.x_resolution));
  }
}

}  // namespace

const char* ScannerStateName(ScannerState state) {
  switch (state) {
    case ScannerState::kIdle: return "Idle";
    case ScannerState::kProcessing: return "Processing";
    case ScannerState::kStopped: return "Stopped";
  }
  return "Idle";
}

ScanTicket DefaultTicket(const ScannerCaps& caps) {
  ScanTicket ticket;
  ticket.images_to_transfer = 1;
  ScanTicket resolved;
  if (!CheckTicket(ticket, caps, &resolved)) return resolved;
  return ticket;
}

void AppendDocumentParameters(pugi::xml_node parent, const ScanTicket& ticket, const char* name) {
  pugi::xml_node parameters = parent.append_child(name);
  AddText(parameters, "wscn:Format", ticket.format);
  AddNumber(parameters, "wscn:ImagesToTransfer", ticket.images_to_transfer);
  if (ticket.source) AddText(parameters, "wscn:InputSource", InputSourceName(*ticket.source));
  if (ticket.front.region) {
    AddSize(parameters.append_child("wscn:InputSize"), "wscn:InputMediaSize", ticket.front.region->width,
            ticket.front.region->height);
  }
  pugi::xml_node sides = parameters.append_child("wscn:MediaSides");
  AppendSide(sides, "wscn:MediaFront", ticket.front);
  if (ticket.back) AppendSide(sides, "wscn:MediaBack", *ticket.back);
}

std::string GetScannerElementsResponse(const ScannerElements& scanner, const std::vector<QName>& requested,
                                       const std::string& message_id, const std::string& relates_to) {
  Message message(std::string(kScanNamespace) + "/GetScannerElementsResponse", message_id, relates_to);
  pugi::xml_node elements =
      message.body().append_child("wscn:GetScannerElementsResponse").append_child("wscn:ScannerElements");
  for (const QName& name : requested) {
    pugi::xml_node data = elements.append_child("wscn:ElementData");
    const bool scan = name.ns == kScanNamespace;
    // A name of another namespace is echoed by its local part only: its
    // prefix means nothing in this answer.
    data.append_attribute("Name") = (scan ? "wscn:" + name.local : name.local).c_str();
    bool valid = scan;
    if (scan && name.local == "ScannerDescription") {
      AppendDescription(data, scanner.description);
    } else if (scan && name.local == "ScannerConfiguration") {
      AppendConfiguration(data, scanner.caps);
    } else if (scan && name.local == "ScannerStatus") {
      AppendStatus(data, scanner.status);
    } else if (scan && name.local == "DefaultScanTicket") {
      pugi::xml_node ticket = data.append_child("wscn:DefaultScanTicket");
      pugi::xml_node job = ticket.append_child("wscn:JobDescription");
      AddText(job, "wscn:JobName", "Scan");
      AddText(job, "wscn:JobOriginatingUserName", "");
      AppendDocumentParameters(ticket, DefaultTicket(scanner.caps));
    } else {
      valid = false;
    }
    data.append_attribute("Valid") = valid ? "true" : "false";
  }
  return message.Text();
}

}  // namespace korval::wsd
