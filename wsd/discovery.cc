// SPDX-License-Identifier: MIT
#include "wsd/discovery.h"

#include <algorithm>
#include <cctype>

#include "wsd/limits.h"
#include "wsd/namespaces.h"

namespace korval::wsd {

namespace {

bool Expect(const Envelope& envelope, const char* action, const char* element, Fault* fault) {
  if (envelope.headers.action != action) {
    *fault = faults::ActionNotSupported(envelope.headers.action);
    return false;
  }
  if (!envelope.body || envelope.body_namespace != kDiscoveryNamespace || envelope.body_name != element) {
    *fault = faults::Malformed(std::string("the Body holds no wsd:") + element);
    return false;
  }
  return true;
}

void AppendSequence(Message* message, const Target& target) {
  pugi::xml_node sequence = message->header().append_child("wsd:AppSequence");
  sequence.append_attribute("InstanceId") = target.instance_id;
  sequence.append_attribute("MessageNumber") = target.message_number;
}

void AppendTarget(pugi::xml_node parent, const Target& target, bool with_addresses) {
  AddText(parent.append_child("wsa:EndpointReference"), "wsa:Address", target.address);
  if (!with_addresses) return;
  AddText(parent, "wsd:Types", kScanDeviceTypes);
  AddText(parent, "wsd:XAddrs", target.xaddrs);
  AddText(parent, "wsd:MetadataVersion", std::to_string(target.metadata_version));
}

std::string Matches(const char* action, const char* list, const char* match, const Target& target,
                    const std::string& message_id, const std::string& relates_to) {
  Message message(action, message_id, relates_to);
  AppendSequence(&message, target);
  AppendTarget(message.body().append_child(list).append_child(match), target, true);
  return message.Text();
}

// Endpoint addresses are urn:uuid: URIs, whose scheme and hex digits are
// compared without regard to case.
bool SameAddress(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool ReadProbe(const Envelope& envelope, Probe* probe, Fault* fault) {
  if (!Expect(envelope, kProbeAction, "Probe", fault)) return false;
  Probe read;
  for (pugi::xml_node child : envelope.body.children()) {
    if (Is(child, kDiscoveryNamespace, "Types")) {
      if (!ReadQNames(child, kMaxRequestedElements, &read.types, fault)) return false;
    } else if (Is(child, kDiscoveryNamespace, "Scopes")) {
      const std::string scopes = child.text().get();
      read.has_scopes = read.has_scopes || scopes.find_first_not_of(" \t\r\n") != std::string::npos;
    }
  }
  *probe = std::move(read);
  return true;
}

bool ScannerMatches(const Probe& probe) {
  if (probe.has_scopes) return false;
  for (const QName& type : probe.types) {
    const bool device = type.ns == kDevprofNamespace && type.local == "Device";
    const bool scanner = type.ns == kScanNamespace && type.local == "ScanDeviceType";
    if (!device && !scanner) return false;
  }
  return true;
}

bool ReadResolve(const Envelope& envelope, std::string* address, Fault* fault) {
  if (!Expect(envelope, kResolveAction, "Resolve", fault)) return false;
  for (pugi::xml_node reference : envelope.body.children()) {
    if (!Is(reference, kAddressingNamespace, "EndpointReference")) continue;
    for (pugi::xml_node child : reference.children()) {
      if (!Is(child, kAddressingNamespace, "Address")) continue;
      std::string text = Trimmed(child.text().get());
      if (text.empty() || text.size() > kMaxHeaderValueBytes) break;
      *address = std::move(text);
      return true;
    }
  }
  *fault = faults::Malformed("the Resolve names no endpoint address");
  return false;
}

std::string EndpointAddress(const std::string& uuid) { return "urn:uuid:" + uuid; }

DiscoveryQuestion ReadDiscoveryQuestion(std::string_view datagram, const std::string& address) {
  DiscoveryQuestion question;
  Envelope envelope;
  Fault fault;
  if (!ReadEnvelope(datagram, &envelope, &fault, kMaxDatagramBytes)) return question;
  if (envelope.headers.action == kProbeAction) {
    Probe probe;
    if (ReadProbe(envelope, &probe, &fault) && ScannerMatches(probe)) question.ask = DiscoveryAsk::kProbe;
  } else if (envelope.headers.action == kResolveAction) {
    std::string asked;
    if (ReadResolve(envelope, &asked, &fault) && SameAddress(asked, address)) question.ask = DiscoveryAsk::kResolve;
  }
  if (question.ask != DiscoveryAsk::kNothing) question.message_id = envelope.headers.message_id;
  return question;
}

std::string ProbeMatches(const Target& target, const std::string& message_id, const std::string& relates_to) {
  return Matches(kProbeMatchesAction, "wsd:ProbeMatches", "wsd:ProbeMatch", target, message_id, relates_to);
}

std::string ResolveMatches(const Target& target, const std::string& message_id, const std::string& relates_to) {
  return Matches(kResolveMatchesAction, "wsd:ResolveMatches", "wsd:ResolveMatch", target, message_id, relates_to);
}

std::string Hello(const Target& target, const std::string& message_id) {
  Message message(kHelloAction, message_id, "", kDiscoveryAddress);
  AppendSequence(&message, target);
  AppendTarget(message.body().append_child("wsd:Hello"), target, true);
  return message.Text();
}

std::string Bye(const Target& target, const std::string& message_id) {
  Message message(kByeAction, message_id, "", kDiscoveryAddress);
  AppendSequence(&message, target);
  AppendTarget(message.body().append_child("wsd:Bye"), target, false);
  return message.Text();
}

}  // namespace korval::wsd
