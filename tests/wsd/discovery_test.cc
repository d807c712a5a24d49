// SPDX-License-Identifier: MIT
// WS-Discovery: which Probes a scanner answers, the Resolve it reads, and
// the ProbeMatches, ResolveMatches, Hello and Bye read back.
#include "wsd/discovery.h"

#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "wsd/limits.h"
#include "wsd/namespaces.h"

namespace korval::wsd {
namespace {

std::string Discovery(const char* action, const std::string& body) {
  return std::string("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
                     " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
                     " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
                     " xmlns:p=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\""
                     " xmlns:n=\"http://schemas.microsoft.com/windows/2006/08/wdp/scan\">"
                     "<s:Header><a:Action>") +
         action +
         "</a:Action><a:MessageID>urn:uuid:probe-1</a:MessageID>"
         "<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To></s:Header><s:Body>" +
         body + "</s:Body></s:Envelope>";
}

bool Matches(const std::string& body) {
  Envelope envelope;
  Fault fault;
  Probe probe;
  EXPECT_TRUE(ReadEnvelope(Discovery(kProbeAction, body), &envelope, &fault, kMaxDatagramBytes)) << fault.reason;
  EXPECT_TRUE(ReadProbe(envelope, &probe, &fault)) << fault.reason;
  return ScannerMatches(probe);
}

TEST(WsdDiscovery, AnswersProbesForDevicesAndScanners) {
  EXPECT_TRUE(Matches("<d:Probe/>"));
  EXPECT_TRUE(Matches("<d:Probe><d:Types>p:Device</d:Types></d:Probe>"));
  EXPECT_TRUE(Matches("<d:Probe><d:Types>n:ScanDeviceType</d:Types></d:Probe>"));
  EXPECT_TRUE(Matches("<d:Probe><d:Types>p:Device n:ScanDeviceType</d:Types></d:Probe>"));
  EXPECT_TRUE(Matches("<d:Probe><d:Types xmlns:q=\"http://schemas.microsoft.com/windows/2006/08/wdp/scan\">"
                      "q:ScanDeviceType</d:Types></d:Probe>"));
  EXPECT_FALSE(Matches("<d:Probe><d:Types xmlns:pr=\"http://schemas.microsoft.com/windows/2006/08/wdp/print\">"
                       "pr:PrintDeviceType</d:Types></d:Probe>"));
  EXPECT_FALSE(Matches("<d:Probe><d:Types>p:Device</d:Types><d:Scopes>ldap:///ou=x</d:Scopes></d:Probe>"));
}

TEST(WsdDiscovery, RefusesBadProbes) {
  const char* bodies[] = {"<d:Probe><d:Types>zz:Device</d:Types></d:Probe>",
                          "<d:Probe><d:Types>1bad</d:Types></d:Probe>", "<d:Resolve/>", "<n:Probe/>"};
  for (const char* body : bodies) {
    Envelope envelope;
    Fault fault;
    Probe probe;
    ASSERT_TRUE(ReadEnvelope(Discovery(kProbeAction, body), &envelope, &fault)) << body;
    EXPECT_FALSE(ReadProbe(envelope, &probe, &fault)) << body;
    EXPECT_EQ(HttpStatus(fault), 400);
  }
}

TEST(WsdDiscovery, ReadsTheAddressAResolveAsksFor) {
  Envelope envelope;
  Fault fault;
  ASSERT_TRUE(ReadEnvelope(Discovery(kResolveAction, "<d:Resolve><a:EndpointReference><a:Address> urn:uuid:x "
                                                     "</a:Address></a:EndpointReference></d:Resolve>"),
                           &envelope, &fault));
  std::string address;
  ASSERT_TRUE(ReadResolve(envelope, &address, &fault)) << fault.reason;
  EXPECT_EQ(address, "urn:uuid:x");
  ASSERT_TRUE(ReadEnvelope(Discovery(kResolveAction, "<d:Resolve/>"), &envelope, &fault));
  EXPECT_FALSE(ReadResolve(envelope, &address, &fault));
}

TEST(WsdDiscovery, ReadsWhatADatagramAsksOfTheScanner) {
  const std::string self = "urn:uuid:4509a320-00a0-008f-00b6-002507510eca";
  const std::string resolve_self = "<d:Resolve><a:EndpointReference><a:Address>" + self +
                                   "</a:Address></a:EndpointReference></d:Resolve>";
  struct Case {
    const char* name;
    std::string datagram;
    DiscoveryAsk ask;
  } cases[] = {
      {"a probe for any device", Discovery(kProbeAction, "<d:Probe/>"), DiscoveryAsk::kProbe},
      {"a probe for scanners", Discovery(kProbeAction, "<d:Probe><d:Types>n:ScanDeviceType</d:Types></d:Probe>"),
       DiscoveryAsk::kProbe},
      {"a resolve of this scanner", Discovery(kResolveAction, resolve_self), DiscoveryAsk::kResolve},
      {"upper-case hex digits", Discovery(kResolveAction, "<d:Resolve><a:EndpointReference><a:Address>"
                                                          "URN:UUID:4509A320-00A0-008F-00B6-002507510ECA</a:Address>"
                                                          "</a:EndpointReference></d:Resolve>"),
       DiscoveryAsk::kResolve},
      {"a resolve of another", Discovery(kResolveAction, "<d:Resolve><a:EndpointReference><a:Address>urn:uuid:x"
                                                         "</a:Address></a:EndpointReference></d:Resolve>"),
       DiscoveryAsk::kNothing},
      {"a probe for printers", Discovery(kProbeAction, "<d:Probe><d:Types>p:PrintDeviceType</d:Types></d:Probe>"),
       DiscoveryAsk::kNothing},
      {"a Hello", Discovery(kHelloAction, "<d:Hello/>"), DiscoveryAsk::kNothing},
      {"a resolve in a probe's action", Discovery(kProbeAction, resolve_self), DiscoveryAsk::kNothing},
      {"not XML", "\x01\x02 not a message", DiscoveryAsk::kNothing},
      {"cut short", Discovery(kProbeAction, "<d:Probe/>").substr(0, 200), DiscoveryAsk::kNothing},
      {"longer than a datagram",
       Discovery(kProbeAction, "<d:Probe><!--" + std::string(kMaxDatagramBytes, 'x') + "--></d:Probe>"),
       DiscoveryAsk::kNothing},
  };
  for (const Case& c : cases) {
    const DiscoveryQuestion question = ReadDiscoveryQuestion(c.datagram, self);
    EXPECT_EQ(question.ask, c.ask) << c.name;
    EXPECT_EQ(question.message_id, c.ask == DiscoveryAsk::kNothing ? "" : "urn:uuid:probe-1") << c.name;
  }
  EXPECT_EQ(EndpointAddress("4509a320-00a0-008f-00b6-002507510eca"), self);
}

Target ExampleTarget() {
  Target target;
  target.address = "urn:uuid:4509a320-00a0-008f-00b6-002507510eca";
  target.xaddrs = "http://10.77.0.1:8080/wsd";
  target.instance_id = 42;
  target.message_number = 3;
  return target;
}

TEST(WsdDiscovery, MatchesHelloAndByeCarryTypesAndAddresses) {
  struct Case {
    std::string text;
    const char* action;
    const char* match;
    bool addresses;
  } cases[] = {
      {ProbeMatches(ExampleTarget(), "urn:uuid:m", "urn:uuid:probe-1"), kProbeMatchesAction,
       "wsd:ProbeMatches/wsd:ProbeMatch", true},
      {ResolveMatches(ExampleTarget(), "urn:uuid:m", "urn:uuid:probe-1"), kResolveMatchesAction,
       "wsd:ResolveMatches/wsd:ResolveMatch", true},
      {Hello(ExampleTarget(), "urn:uuid:m"), kHelloAction, "wsd:Hello", true},
      {Bye(ExampleTarget(), "urn:uuid:m"), kByeAction, "wsd:Bye", false},
  };
  for (const Case& c : cases) {
    Envelope envelope;
    Fault fault;
    ASSERT_TRUE(ReadEnvelope(c.text, &envelope, &fault)) << fault.reason << "\n" << c.text;
    EXPECT_EQ(envelope.headers.action, c.action);
    pugi::xml_document doc;
    doc.load_string(c.text.c_str());
    const pugi::xml_node header = doc.child("soap:Envelope").child("soap:Header");
    EXPECT_STREQ(header.child("wsd:AppSequence").attribute("InstanceId").value(), "42");
    EXPECT_STREQ(header.child("wsd:AppSequence").attribute("MessageNumber").value(), "3");
    const pugi::xml_node match =
        doc.child("soap:Envelope").child("soap:Body").select_node(c.match).node();
    ASSERT_TRUE(match) << c.text;
    EXPECT_STREQ(match.child("wsa:EndpointReference").child_value("wsa:Address"), ExampleTarget().address.c_str());
    if (c.addresses) {
      EXPECT_STREQ(match.child_value("wsd:Types"), "wsdp:Device wscn:ScanDeviceType");
      EXPECT_STREQ(match.child_value("wsd:XAddrs"), "http://10.77.0.1:8080/wsd");
      EXPECT_STREQ(match.child_value("wsd:MetadataVersion"), "1");
    }
    const bool answer = std::string(c.action) == kProbeMatchesAction || std::string(c.action) == kResolveMatchesAction;
    EXPECT_STREQ(header.child_value("wsa:RelatesTo"), answer ? "urn:uuid:probe-1" : "");
    EXPECT_STREQ(header.child_value("wsa:To"), answer ? kAnonymousAddress : kDiscoveryAddress);
  }
}

}  // namespace
}  // namespace korval::wsd
