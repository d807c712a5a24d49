// SPDX-License-Identifier: MIT
// WS-Discovery (2005/04) messages of a scanner: reading the Probe and
// Resolve a client multicasts, and building the ProbeMatches and
// ResolveMatches it answers with and the Hello and Bye it announces itself
// with. No sockets: the UDP responder sends and receives these texts.
#ifndef KORVAL_WSD_DISCOVERY_H_
#define KORVAL_WSD_DISCOVERY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wsd/qnames.h"
#include "wsd/soap.h"

namespace korval::wsd {

// The types a scanner is discovered by (prefixes as Message binds them).
inline constexpr const char* kScanDeviceTypes = "wsdp:Device wscn:ScanDeviceType";

struct Probe {
  std::vector<QName> types;  // empty: any device
  bool has_scopes = false;   // a scanner has no scopes, so it matches none
};
// `envelope` must carry the Probe action; its Body a wsd:Probe.
bool ReadProbe(const Envelope& envelope, Probe* probe, Fault* fault);
// True when a scanner answers `probe`: every type asked for is wsdp:Device
// or wscn:ScanDeviceType, and no scope is asked for.
bool ScannerMatches(const Probe& probe);

// The endpoint address a Resolve asks for.
bool ReadResolve(const Envelope& envelope, std::string* address, Fault* fault);

// What one datagram on the discovery port asks of the scanner whose
// endpoint address is `address`: a Probe it matches, or a Resolve of that
// address. Everything else is kNothing, and is not answered: another
// device's Resolve, a Probe for other types, every other message (Hello,
// Bye, matches of other devices), and whatever the envelope reader refuses
// (malformed, oversized, hostile): over multicast no fault is sent back.
enum class DiscoveryAsk { kNothing, kProbe, kResolve };
struct DiscoveryQuestion {
  DiscoveryAsk ask = DiscoveryAsk::kNothing;
  std::string message_id;  // the question's, which the answer relates to
};
DiscoveryQuestion ReadDiscoveryQuestion(std::string_view datagram, const std::string& address);

// A scanner's endpoint address, the same in every message and in its
// metadata: "urn:uuid:" and its UUID, stable across restarts.
std::string EndpointAddress(const std::string& uuid);

// What a scanner says of itself.
struct Target {
  std::string address;  // "urn:uuid:...", stable across restarts
  std::string xaddrs;   // transport addresses, space separated
  std::uint32_t metadata_version = 1;
  // wsd:AppSequence: the instance (it grows with every start) and the
  // message's number within it.
  std::uint32_t instance_id = 1;
  std::uint32_t message_number = 1;
};

std::string ProbeMatches(const Target& target, const std::string& message_id, const std::string& relates_to);
std::string ResolveMatches(const Target& target, const std::string& message_id, const std::string& relates_to);
std::string Hello(const Target& target, const std::string& message_id);
std::string Bye(const Target& target, const std::string& message_id);

}  // namespace korval::wsd

#endif  // KORVAL_WSD_DISCOVERY_H_
