// SPDX-License-Identifier: MIT
#include "escl/documents.h"

#include <korval/result_codes.h>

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
  if (!caps.serial_number.empty()) Text(root, "pwg:SerialNumber", caps.serial_number);
  Text(root, "scan:UUID", caps.uuid);
  if (!caps.admin_uri.empty()) Text(root, "scan:AdminURI", caps.admin_uri);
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

namespace {

struct ConditionNames {
  KULONG code;
  const char* adf_state;   // nullptr: the feeder's load decides
  const char* job_reason;  // beside the job state's own
};
constexpr ConditionNames kConditions[] = {
    {IDB_ERR_PAPER_JAM, "ScannerAdfJam", "MediaJam"},
    {IDB_ERR_DOUBLE_FEED, "ScannerAdfMultipickDetected", "MediaMultipickDetected"},
    {IDB_ERR_COVER_OPEN, "ScannerAdfHatchOpen", "CoverOpen"},
    {IDB_ERR_DEVICE_GONE, nullptr, "DeviceGone"},
    {IDB_ERR_DEVICE_BUSY, nullptr, nullptr},
};

const ConditionNames* NamesOf(KULONG code) {
  for (const ConditionNames& names : kConditions) {
    if (names.code == code) return &names;
  }
  return nullptr;
}

}  // namespace

const char* ConditionReason(KULONG condition) {
  const ConditionNames* names = NamesOf(condition);
  return names != nullptr ? names->job_reason : nullptr;
}

std::string StatusDocument(bool has_feeder, bool feeder_loaded, const std::vector<JobSnapshot>& jobs) {
  ScannerCondition scanner;
  scanner.has_feeder = has_feeder;
  scanner.feeder_loaded = feeder_loaded;
  return StatusDocument(scanner, jobs);
}

std::string StatusDocument(const ScannerCondition& scanner, const std::vector<JobSnapshot>& jobs) {
  pugi::xml_document doc;
  pugi::xml_node root = Root(&doc, "scan:ScannerStatus");
  Text(root, "pwg:Version", kEsclVersion);
  bool busy = scanner.condition == IDB_ERR_DEVICE_BUSY;
  for (const JobSnapshot& job : jobs) busy = busy || !IsFinished(job.state);
  Text(root, "pwg:State", busy ? "Processing" : "Idle");
  if (scanner.has_feeder) {
    const ConditionNames* names = NamesOf(scanner.condition);
    const char* adf = names != nullptr && names->adf_state != nullptr ? names->adf_state
                      : scanner.feeder_loaded                         ? "ScannerAdfLoaded"
                                                                      : "ScannerAdfEmpty";
    Text(root, "scan:AdfState", adf);
  }
  pugi::xml_node list = root.append_child("scan:Jobs");
  for (const JobSnapshot& job : jobs) {
    pugi::xml_node info = list.append_child("scan:JobInfo");
    // Another client's job is shown without the URI that would let the
    // reader fetch or cancel it.
    if (!job.uuid.empty()) {
      Text(info, "pwg:JobUri", scanner.base_uri + "/eSCL/ScanJobs/" + job.uuid);
      Text(info, "pwg:JobUuid", job.uuid);
    }
    Number(info, "scan:Age", job.age_seconds);
    Number(info, "pwg:ImagesCompleted", job.images_completed);
    Number(info, "pwg:ImagesToTransfer", job.images_to_transfer);
    Text(info, "pwg:JobState", JobStateName(job.state));
    pugi::xml_node reasons = info.append_child("pwg:JobStateReasons");
    // A job cancelled at the device was not cancelled by its user.
    if (job.condition == nullptr || job.state != JobState::kCanceled) {
      Text(reasons, "pwg:JobStateReason", JobStateReason(job.state));
    }
    if (job.condition != nullptr) Text(reasons, "pwg:JobStateReason", job.condition);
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
