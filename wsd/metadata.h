// SPDX-License-Identifier: MIT
// The device's metadata, the answer to the WS-Transfer Get a client sends
// to a device's transport address once WS-Discovery gave it: the model
// (wsdp:ThisModel), the device (wsdp:ThisDevice) and the hosting
// relationship whose wsdp:Hosted names the scan service (type
// wscn:ScannerServiceType) and the address it is reached at.
#ifndef KORVAL_WSD_METADATA_H_
#define KORVAL_WSD_METADATA_H_

#include <string>

namespace korval::wsd {

struct DeviceMetadata {
  std::string manufacturer;
  std::string manufacturer_url;  // none when empty
  std::string model_name;
  std::string model_number;      // none when empty
  std::string presentation_url;  // the web page; none when empty
  std::string friendly_name;
  std::string firmware_version;  // none when empty
  std::string serial_number;     // none when empty
  std::string device_address;    // the endpoint address, "urn:uuid:..."
  std::string service_id;        // the scan service's id, a URI
  std::string service_address;   // where the scan service is reached, http://...
};

std::string TransferGetResponse(const DeviceMetadata& device, const std::string& message_id,
                                const std::string& relates_to);

}  // namespace korval::wsd

#endif  // KORVAL_WSD_METADATA_H_
