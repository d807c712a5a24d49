// SPDX-License-Identifier: MIT
#include "escl/txt_record.h"

#include <algorithm>

#include "escl/namespaces.h"

namespace korval::escl {

namespace {

constexpr std::size_t kMaxEntry = 255;

std::string Entry(const std::string& key, std::string value) {
  std::size_t room = kMaxEntry - key.size() - 1;
  if (value.size() > room) {
    std::size_t cut = room;
    // Never split a UTF-8 sequence: step back over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
  }
  return key + "=" + value;
}

// Comma-separated, each value once, in first-seen order.
std::string Join(const std::vector<std::string>& parts) {
  std::vector<std::string> listed;
  std::string text;
  for (const std::string& part : parts) {
    if (std::find(listed.begin(), listed.end(), part) != listed.end()) continue;
    listed.push_back(part);
    if (!text.empty()) text += ',';
    text += part;
  }
  return text;
}

void AddSpaces(const InputCaps& caps, std::vector<std::string>* spaces) {
  for (ColorMode mode : caps.color_modes) {
    switch (mode) {
      case ColorMode::kRgb24:
      case ColorMode::kRgb48: spaces->push_back("color"); break;
      case ColorMode::kGrayscale8:
      case ColorMode::kGrayscale16: spaces->push_back("grayscale"); break;
      case ColorMode::kBlackAndWhite1: spaces->push_back("binary"); break;
    }
  }
}

}  // namespace

std::vector<std::string> BuildTxtRecord(const DeviceCaps& caps, const TxtLinks& links) {
  // A sheet-fed scanner has no platen to offer (nor its formats and modes).
  std::vector<std::string> formats;
  std::vector<std::string> spaces;
  std::vector<std::string> sources;
  if (caps.has_platen) {
    formats = caps.platen.document_formats;
    AddSpaces(caps.platen, &spaces);
    sources.push_back("platen");
  }
  if (caps.has_feeder) {
    formats.insert(formats.end(), caps.feeder.document_formats.begin(), caps.feeder.document_formats.end());
    AddSpaces(caps.feeder, &spaces);
    sources.push_back("adf");
  }
  return {Entry("txtvers", "1"),
          Entry("vers", kEsclVersion),
          Entry("rs", "eSCL"),
          Entry("ty", caps.make_and_model),
          Entry("pdl", Join(formats)),
          Entry("cs", Join(spaces)),
          Entry("is", Join(sources)),
          Entry("UUID", caps.uuid),
          Entry("duplex", caps.has_duplex ? "T" : "F"),
          Entry("representation", links.representation),
          Entry("adminurl", links.admin_url),
          Entry("note", links.note)};
}

}  // namespace korval::escl
