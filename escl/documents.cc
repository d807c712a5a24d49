// SPDX-License-Identifier: MIT
#include "escl/documents.h"

#include <algorithm>
#include <sstream>

#include <pugixml.hpp>

#include "escl/namespaces.h"

namespace korval::escl {

namespace {

pugi::xml_node Root(pugi::xml_document* doc, const char* name) {
  pugi::xml_node declaration = doc->append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc->append_child(name);
  root.append_attribute("xmlns:scan") = kScanNamespace;
  root.append_attribute("xmlns:pwg") = kPwgNamespace;
  return root;
}

pugi::xml_node Text(pugi::xml_node parent, const char* name, const std::string& value) {
  pugi::xml_node node = parent.append_child(name);
  node.text().set(value.c_str());
  return node;
}

pugi::xml_node Number(pugi::xml_node parent, const char* name, std::uint64_t value) {
  return Text(parent, name, std::to_string(value));
}

std::string Serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

void AddInputCaps(pugi::xml_node parent, const char* name, const InputCaps& caps) {
  pugi::xml_node node = parent.append_child(name);
  Number(node, "scan:MinWidth", caps.min_width);
  Number(node, "scan:MaxWidth", caps.max_width);
  Number(node, "scan:MinHeight", caps.min_height);
  Number(node, "scan:MaxHeight", caps.max_height);
  Number(node, "scan:MaxScanRegions", 1);
  pugi::xml_node profile = node.append_child("scan:SettingProfiles").append_child("scan:SettingProfile");
  pugi::xml_node modes = profile.append_child("scan:ColorModes");
  for (ColorMode mode : caps.color_modes) Text(modes, "scan:ColorMode", ColorModeName(mode));
  pugi::xml_node formats = profile.append_child("scan:DocumentFormats");
  for (const std::string& format : caps.document_formats) Text(formats, "pwg:DocumentFormat", format);
  for (const std::string& format : caps.document_formats) Text(formats, "scan:DocumentFormatExt", format);
  pugi::xml_node discrete = profile.append_child("scan:SupportedResolutions").append_child("scan:DiscreteResolutions");
  std::uint32_t highest = 0;
  for (std::uint32_t dpi : caps.resolutions) {
    pugi::xml_node entry = discrete.append_child("scan:DiscreteResolution");
    Number(entry, "scan:XResolution", dpi);
    Number(entry, "scan:YResolution", dpi);
    highest = std::max(highest, dpi);
  }
  pugi::xml_node intents = node.append_child("scan:SupportedIntents");
  for (const char* intent : {"Document", "TextAndGraphic", "Photo", "Preview"}) Text(intents, "scan:Intent", intent);
  Number(node, "scan:MaxOpticalXResolution", highest);
  Number(node, "scan:MaxOpticalYResolution", highest);
}

}  // namespace

std::string CapabilitiesDocument(const DeviceCaps& caps) {
  pugi::xml_document doc;
  pugi::xml_node root = Root(&doc, "scan:ScannerCapabilities");
  Text(root, "pwg:Version", kEsclVersion);
  Text(root, "pwg:MakeAndModel", caps.make_and_model);
  Text(root, "scan:UUID", caps.uuid);
  if (caps.has_platen) AddInputCaps(root.append_child("scan:Platen"), "scan:PlatenInputCaps", caps.platen);
  if (caps.has_feeder) {
    pugi::xml_node adf = root.append_child("scan:Adf");
    AddInputCaps(adf, "scan:AdfSimplexInputCaps", caps.feeder);
    if (caps.has_duplex) AddInputCaps(adf, "scan:AdfDuplexInputCaps", caps.duplex);
    Number(adf, "scan:FeederCapacity", caps.feeder_capacity);
    pugi::xml_node options = adf.append_child("scan:AdfOptions");
    Text(options, "scan:AdfOption", "DetectPaperLoaded");
    if (caps.has_duplex) Text(options, "scan:AdfOption", "Duplex");
  }
  return Serialise(doc);
}

std::string StatusDocument(bool has_feeder, bool feeder_loaded, const std::vector<JobSnapshot>& jobs,
                           const ScannerState& device) {
  pugi::xml_document doc;
  pugi::xml_node root = Root(&doc, "scan:ScannerStatus");
  Text(root, "pwg:Version", kEsclVersion);
  bool busy = false;
  for (const JobSnapshot& job : jobs) busy = busy || !IsFinished(job.state);
  Text(root, "pwg:State", device.state != nullptr ? device.state : busy ? "Processing" : "Idle");
  if (has_feeder) {
    Text(root, "scan:AdfState",
         device.adf_state != nullptr ? device.adf_state : feeder_loaded ? "ScannerAdfLoaded" : "ScannerAdfEmpty");
  }
  pugi::xml_node list = root.append_child("scan:Jobs");
  for (const JobSnapshot& job : jobs) {
    pugi::xml_node info = list.append_child("scan:JobInfo");
    Text(info, "pwg:JobUri", "/eSCL/ScanJobs/" + job.uuid);
    Text(info, "pwg:JobUuid", job.uuid);
    Number(info, "scan:Age", job.age_seconds);
    Number(info, "pwg:ImagesCompleted", job.images_completed);
    Number(info, "pwg:ImagesToTransfer", job.images_to_transfer);
    Text(info, "pwg:JobState", JobStateName(job.state));
    Text(info.append_child("pwg:JobStateReasons"), "pwg:JobStateReason", JobStateReason(job.state));
  }
  return Serialise(doc);
}

std::string ImageInfoDocument(const ImageInfo& info) {
  pugi::xml_document doc;
  pugi::xml_node root = Root(&doc, "scan:ScanImageInfo");
  Text(root, "pwg:JobUri", "/eSCL/ScanJobs/" + info.job_uuid);
  Text(root, "pwg:JobUuid", info.job_uuid);
  Number(root, "scan:ActualWidth", info.width);
  Number(root, "scan:ActualHeight", info.height);
  Number(root, "scan:ActualBytesPerLine", info.bytes_per_line);
  return Serialise(doc);
}

}  // namespace korval::escl
