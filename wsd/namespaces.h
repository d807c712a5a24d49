// SPDX-License-Identifier: MIT
// The XML namespaces and action URIs of WS-Scan and the Devices Profile
// protocols under it (SOAP 1.2, WS-Addressing 2004/08, WS-Discovery 2005/04,
// WS-Transfer and WS-MetadataExchange 2004/09, DPWS 2006/02), and the
// prefixes every answer binds them to.
#ifndef KORVAL_WSD_NAMESPACES_H_
#define KORVAL_WSD_NAMESPACES_H_

namespace korval::wsd {

inline constexpr const char* kSoapNamespace = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kAddressingNamespace = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr const char* kDiscoveryNamespace = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr const char* kDevprofNamespace = "http://schemas.xmlsoap.org/ws/2006/02/devprof";
inline constexpr const char* kMexNamespace = "http://schemas.xmlsoap.org/ws/2004/09/mex";
inline constexpr const char* kTransferNamespace = "http://schemas.xmlsoap.org/ws/2004/09/transfer";
inline constexpr const char* kScanNamespace = "http://schemas.microsoft.com/windows/2006/08/wdp/scan";
inline constexpr const char* kXopNamespace = "http://www.w3.org/2004/08/xop/include";

// The addresses WS-Addressing and WS-Discovery give a meaning of their own.
inline constexpr const char* kAnonymousAddress = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
inline constexpr const char* kDiscoveryAddress = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
inline constexpr const char* kAddressingFaultAction = "http://schemas.xmlsoap.org/ws/2004/08/addressing/fault";

// Actions: a scan operation's request action is the scan namespace, '/' and
// the operation's name; its answer's adds "Response".
inline constexpr const char* kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
inline constexpr const char* kProbeMatchesAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches";
inline constexpr const char* kResolveAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Resolve";
inline constexpr const char* kResolveMatchesAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/ResolveMatches";
inline constexpr const char* kHelloAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello";
inline constexpr const char* kByeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Bye";
inline constexpr const char* kGetAction = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get";
inline constexpr const char* kGetResponseAction = "http://schemas.xmlsoap.org/ws/2004/09/transfer/GetResponse";

// Metadata dialects and the hosting relationship of DPWS.
inline constexpr const char* kThisModelDialect = "http://schemas.xmlsoap.org/ws/2006/02/devprof/ThisModel";
inline constexpr const char* kThisDeviceDialect = "http://schemas.xmlsoap.org/ws/2006/02/devprof/ThisDevice";
inline constexpr const char* kRelationshipDialect = "http://schemas.xmlsoap.org/ws/2006/02/devprof/Relationship";
inline constexpr const char* kHostRelationship = "http://schemas.xmlsoap.org/ws/2006/02/devprof/host";

}  // namespace korval::wsd

#endif  // KORVAL_WSD_NAMESPACES_H_
