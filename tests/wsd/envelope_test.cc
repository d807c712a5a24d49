// SPDX-License-Identifier: MIT
// The SOAP envelope reader: the headers of a sane-airscan request, the
// operation it names, and a table of malformed and hostile envelopes with
// the fault (code, subcode) and HTTP status each gets.
#include "wsd/soap.h"

#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "tests/wsd/requests.h"
#include "wsd/operations.h"

namespace korval::wsd {
namespace {

using testing::Request;

constexpr const char* kStatusBody =
    "<sca:GetScannerElementsRequest><sca:RequestedElements><sca:Name>sca:ScannerStatus</sca:Name>"
    "</sca:RequestedElements></sca:GetScannerElementsRequest>";

TEST(WsdEnvelope, ReadsTheAddressingHeadersAndTheOperation) {
  Envelope envelope;
  Fault fault;
  ASSERT_TRUE(ReadEnvelope(Request("GetScannerElements", kStatusBody), &envelope, &fault)) << fault.reason;
  EXPECT_EQ(envelope.headers.action, "http://schemas.microsoft.com/windows/2006/08/wdp/scan/GetScannerElements");
  EXPECT_EQ(envelope.headers.message_id, "urn:uuid:1f3a0c5e-0000-4000-8000-000000000001");
  EXPECT_EQ(envelope.headers.to, "http://10.77.0.1:8080/wsd/scanner");
  EXPECT_EQ(envelope.headers.reply_to, "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous");
  EXPECT_EQ(envelope.body_name, "GetScannerElementsRequest");
  auto operation = OperationOf(envelope, &fault);
  ASSERT_TRUE(operation);
  EXPECT_EQ(*operation, Operation::kGetScannerElements);
}

TEST(WsdEnvelope, AnEmptyBodyIsATransferGet) {
  std::string text = Request("x", "");
  const std::string scan_action = "http://schemas.microsoft.com/windows/2006/08/wdp/scan/x";
  text.replace(text.find(scan_action), scan_action.size(), "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get");
  Envelope envelope;
  Fault fault;
  ASSERT_TRUE(ReadEnvelope(text, &envelope, &fault)) << fault.reason;
  EXPECT_FALSE(envelope.body);
  auto operation = OperationOf(envelope, &fault);
  ASSERT_TRUE(operation);
  EXPECT_EQ(*operation, Operation::kTransferGet);
}

struct BadEnvelope {
  const char* name;
  std::string text;
  FaultCode code;
  const char* subcode;
  int http_status;
};

std::string Nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<sca:X>";
    close += "</sca:X>";
  }
  return open + close;
}

std::string Many(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "<sca:X/>";
  return "<sca:GetScannerElementsRequest>" + text + "</sca:GetScannerElementsRequest>";
}

TEST(WsdEnvelope, RefusesBadEnvelopesWithTheProtocolsFault) {
  const std::string soap11 =
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>";
  const std::string unknown_must_understand =
      "<x:Secret xmlns:x=\"urn:other\" soap:mustUnderstand=\"true\">1</x:Secret>";
  std::string no_action = Request("GetScannerElements", kStatusBody);
  no_action.erase(no_action.find("<wsa:Action>"), no_action.find("</wsa:Action>") + 13 - no_action.find("<wsa:Action>"));
  std::string no_id = Request("GetScannerElements", kStatusBody);
  no_id.erase(no_id.find("<wsa:MessageID>"), no_id.find("</wsa:MessageID>") + 16 - no_id.find("<wsa:MessageID>"));
  const BadEnvelope cases[] = {
      {"not XML", "<soap:Envelope", FaultCode::kSender, "", 400},
      {"empty", "", FaultCode::kSender, "", 400},
      {"doctype (entity expansion)",
       "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + Request("GetScannerElements", kStatusBody), FaultCode::kSender, "",
       400},
      {"undefined entity", Request("GetScannerElements", "<sca:X>&boom;</sca:X>"), FaultCode::kSender, "", 400},
      {"not UTF-8", Request("GetScannerElements", "<sca:X>\xff</sca:X>"), FaultCode::kSender, "", 400},
      {"NUL byte", Request("GetScannerElements", kStatusBody) + std::string(1, '\0'), FaultCode::kSender, "", 400},
      {"control character in a header",
       Request("GetScannerElements", kStatusBody).replace(Request("GetScannerElements", kStatusBody).find("urn:uuid:"),
                                                           1, "\x10"),
       FaultCode::kSender, "", 400},
      {"second XML declaration", Request("GetScannerElements", kStatusBody) + "<?xml version=\"1.0\"?>",
       FaultCode::kSender, "", 400},
      {"too large", Request("GetScannerElements", "<sca:X>" + std::string(70000, 'a') + "</sca:X>"),
       FaultCode::kSender, "", 400},
      {"too deep", Request("GetScannerElements", Nested(40)), FaultCode::kSender, "", 400},
      {"too many elements", Request("GetScannerElements", Many(600)), FaultCode::kSender, "", 400},
      {"undeclared prefix", Request("GetScannerElements", "<zz:X/>"), FaultCode::kSender, "", 400},
      {"root not an envelope", "<a/>", FaultCode::kSender, "", 400},
      {"SOAP 1.1 envelope", soap11, FaultCode::kVersionMismatch, "", 500},
      {"no body",
       "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Header/></soap:Envelope>",
       FaultCode::kSender, "", 400},
      {"two elements in the body", Request("GetScannerElements", std::string(kStatusBody) + kStatusBody),
       FaultCode::kSender, "", 400},
      {"text in the body", Request("GetScannerElements", std::string("hello") + kStatusBody), FaultCode::kSender, "",
       400},
      {"no action", no_action, FaultCode::kSender, "wsa:MessageInformationHeaderRequired", 400},
      {"no message id", no_id, FaultCode::kSender, "wsa:MessageInformationHeaderRequired", 400},
      {"two actions",
       Request("GetScannerElements", kStatusBody, "<wsa:Action>urn:other</wsa:Action>"), FaultCode::kSender,
       "wsa:InvalidMessageInformationHeader", 400},
      {"empty To", Request("GetScannerElements", kStatusBody, "<wsa:To> </wsa:To>"), FaultCode::kSender,
       "wsa:InvalidMessageInformationHeader", 400},
      {"ReplyTo without address",
       Request("GetScannerElements", kStatusBody, "<wsa:ReplyTo/>"), FaultCode::kSender,
       "wsa:InvalidMessageInformationHeader", 400},
      {"overlong MessageID",
       Request("GetScannerElements", kStatusBody).replace(
           Request("GetScannerElements", kStatusBody).find("urn:uuid:"), 9, "urn:uuid:" + std::string(3000, 'x')),
       FaultCode::kSender, "wsa:InvalidMessageInformationHeader", 400},
      {"unknown header that must be understood",
       Request("GetScannerElements", kStatusBody, unknown_must_understand), FaultCode::kMustUnderstand, "", 500},
  };
  for (const BadEnvelope& bad : cases) {
    Envelope envelope;
    envelope.headers.action = "untouched";
    Fault fault;
    EXPECT_FALSE(ReadEnvelope(bad.text, &envelope, &fault)) << bad.name;
    EXPECT_EQ(fault.code, bad.code) << bad.name << ": " << fault.reason;
    EXPECT_EQ(fault.subcode, bad.subcode) << bad.name << ": " << fault.reason;
    EXPECT_EQ(HttpStatus(fault), bad.http_status) << bad.name;
    EXPECT_FALSE(fault.reason.empty()) << bad.name;
    EXPECT_LT(fault.reason.size(), 256u) << bad.name;
    EXPECT_EQ(envelope.headers.action, "untouched") << bad.name;
  }
  std::string two_bodies = Request("GetScannerElements", kStatusBody);
  two_bodies.insert(two_bodies.find("</soap:Envelope>"), "<soap:Body/>");
  Envelope envelope;
  Fault fault;
  EXPECT_FALSE(ReadEnvelope(two_bodies, &envelope, &fault));
  EXPECT_EQ(HttpStatus(fault), 400);
}

TEST(WsdEnvelope, ANotUnderstoodHeaderWithoutMustUnderstandIsIgnored) {
  Envelope envelope;
  Fault fault;
  EXPECT_TRUE(ReadEnvelope(Request("GetScannerElements", kStatusBody, "<x:Hint xmlns:x=\"urn:other\">1</x:Hint>"),
                           &envelope, &fault))
      << fault.reason;
}

TEST(WsdEnvelope, OperationsNeedAKnownActionAndTheirOwnBody) {
  struct Case {
    const char* action;
    const char* body;
    const char* subcode;
  } cases[] = {
      {"Print", "<sca:PrintRequest/>", "wsa:ActionNotSupported"},
      {"CreateScanJob", "<sca:GetScannerElementsRequest/>", "wscn:InvalidArgs"},
      {"CancelJob", "<o:CancelJobRequest xmlns:o=\"urn:other\"/>", "wscn:InvalidArgs"},
  };
  for (const Case& c : cases) {
    Envelope envelope;
    Fault fault;
    ASSERT_TRUE(ReadEnvelope(Request(c.action, c.body), &envelope, &fault)) << c.action;
    EXPECT_FALSE(OperationOf(envelope, &fault)) << c.action;
    EXPECT_EQ(fault.subcode, c.subcode) << c.action;
    EXPECT_EQ(HttpStatus(fault), 400);
  }
}

TEST(WsdEnvelope, FaultEnvelopeCarriesCodeSubcodeReasonAndRelatesTo) {
  const std::string text = FaultEnvelope(faults::NoImagesAvailable(), "urn:uuid:answer", "urn:uuid:question");
  pugi::xml_document doc = testing::ParseAnswer(text);
  pugi::xml_node envelope = doc.child("soap:Envelope");
  ASSERT_TRUE(envelope) << text;
  EXPECT_STREQ(envelope.attribute("xmlns:soap").value(), "http://www.w3.org/2003/05/soap-envelope");
  EXPECT_STREQ(envelope.child("soap:Header").child_value("wsa:RelatesTo"), "urn:uuid:question");
  EXPECT_STREQ(envelope.child("soap:Header").child_value("wsa:Action"),
               "http://schemas.xmlsoap.org/ws/2004/08/addressing/fault");
  pugi::xml_node fault = envelope.child("soap:Body").child("soap:Fault");
  EXPECT_STREQ(fault.child("soap:Code").child_value("soap:Value"), "soap:Sender");
  EXPECT_STREQ(fault.child("soap:Code").child("soap:Subcode").child_value("soap:Value"),
               "wscn:ClientErrorNoImagesAvailable");
  EXPECT_STRNE(fault.child("soap:Reason").child_value("soap:Text"), "");
  EXPECT_EQ(HttpStatus(faults::NotAcceptingJobs("busy")), 500);
  // A reason never carries bytes a client could misread.
  const std::string hostile = FaultEnvelope(faults::Malformed("<&\x01\xff>"), "urn:uuid:a", "");
  EXPECT_TRUE(testing::ParseAnswer(hostile).child("soap:Envelope")) << hostile;
}

}  // namespace
}  // namespace korval::wsd
