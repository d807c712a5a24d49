// SPDX-License-Identifier: MIT
#include "wsd/metadata.h"

#include "wsd/discovery.h"
#include "wsd/namespaces.h"
#include "wsd/soap.h"

namespace korval::wsd {

namespace {

pugi::xml_node Section(pugi::xml_node metadata, const char* dialect) {
  pugi::xml_node section = metadata.append_child("wsx:MetadataSection");
  section.append_attribute("Dialect") = dialect;
  return section;
}

void AddIfSet(pugi::xml_node parent, const char* name, const std::string& text) {
  if (!text.empty()) AddText(parent, name, text);
}

void AddEndpoint(pugi::xml_node parent, const std::string& address) {
  AddText(parent.append_child("wsa:EndpointReference"), "wsa:Address", address);
}

}  // namespace

std::string TransferGetResponse(const DeviceMetadata& device, const std::string& message_id,
                                const std::string& relates_to) {
  Message message(kGetResponseAction, message_id, relates_to);
  pugi::xml_node metadata = message.body().append_child("wsx:Metadata");
  pugi::xml_node model = Section(metadata, kThisModelDialect).append_child("wsdp:ThisModel");
  AddText(model, "wsdp:Manufacturer", device.manufacturer);
  AddIfSet(model, "wsdp:ManufacturerUrl", device.manufacturer_url);
  AddText(model, "wsdp:ModelName", device.model_name);
  AddIfSet(model, "wsdp:ModelNumber", device.model_number);
  AddIfSet(model, "wsdp:PresentationUrl", device.presentation_url);
  pugi::xml_node self = Section(metadata, kThisDeviceDialect).append_child("wsdp:ThisDevice");
  AddText(self, "wsdp:FriendlyName", device.friendly_name);
  AddIfSet(self, "wsdp:FirmwareVersion", device.firmware_version);
  AddIfSet(self, "wsdp:SerialNumber", device.serial_number);
  pugi::xml_node relationship = Section(metadata, kRelationshipDialect).append_child("wsdp:Relationship");
  relationship.append_attribute("Type") = kHostRelationship;
  pugi::xml_node host = relationship.append_child("wsdp:Host");
  AddEndpoint(host, device.device_address);
  AddText(host, "wsdp:Types", kScanDeviceTypes);
  pugi::xml_node hosted = relationship.append_child("wsdp:Hosted");
  AddEndpoint(hosted, device.service_address);
  AddText(hosted, "wsdp:Types", "wscn:ScannerServiceType");
  AddText(hosted, "wsdp:ServiceId", device.service_id);
  return message.Text();
}

}  // namespace korval::wsd
