// SPDX-License-Identifier: MIT
// The scan service's answers, read back by pugixml at the paths clients
// read (sane-airscan's for the configuration), and each a SOAP envelope
// that the reader itself accepts.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "tests/wsd/requests.h"
#include "wsd/jobs.h"
#include "wsd/metadata.h"
#include "wsd/namespaces.h"
#include "wsd/retrieve_image.h"
#include "wsd/scanner_elements.h"
#include "wsd/soap.h"

namespace korval::wsd {
namespace {

std::vector<std::string> Texts(const pugi::xml_node& node, const char* path) {
  std::vector<std::string> values;
  for (const pugi::xpath_node& hit : node.select_nodes(path)) values.push_back(hit.node().text().get());
  return values;
}

std::string Text(const pugi::xml_node& node, const char* path) {
  return node.select_node(path).node().text().get();
}

// The answer parsed, with a check that it is an envelope the reader takes.
pugi::xml_document Answer(const std::string& text, const std::string& action) {
  Envelope envelope;
  Fault fault;
  EXPECT_TRUE(ReadEnvelope(text, &envelope, &fault)) << fault.reason << "\n" << text;
  EXPECT_EQ(envelope.headers.action, action);
  return testing::ParseAnswer(text);
}

std::string Scan(const char* name) { return std::string(kScanNamespace) + "/" + name; }

ScannerElements Example() {
  ScannerElements scanner;
  scanner.description = {"KORVAL <DS-1> & Co", "simulated", ""};
  ScannerCaps& caps = scanner.caps;
  caps.formats = {"png", "jfif"};
  caps.platen = {50, 50, 8500, 11690, 600, {75, 300, 600}, {75, 300}, {ColorMode::kGrayscale8, ColorMode::kRgb24}};
  caps.has_adf = true;
  caps.adf_front = caps.platen;
  caps.adf_front.max_height = 14000;
  caps.adf_duplex = true;
  caps.adf_back = caps.adf_front;
  scanner.status = {"2027-01-04T22:00:00Z", ScannerState::kStopped, {"MediaJam"}};
  return scanner;
}

std::vector<QName> Names(std::initializer_list<const char*> locals) {
  std::vector<QName> names;
  for (const char* local : locals) names.push_back({kScanNamespace, local});
  return names;
}

TEST(WsdAnswers, ScannerConfigurationCarriesEachSourcesCapabilities) {
  const std::string text =
      GetScannerElementsResponse(Example(), Names({"ScannerConfiguration"}), "urn:uuid:a", "urn:uuid:q");
  pugi::xml_document doc = Answer(text, Scan("GetScannerElementsResponse"));
  EXPECT_EQ(Text(doc, "//wsa:RelatesTo"), "urn:uuid:q");
  pugi::xml_node data = doc.select_node("//wscn:ScannerElements/wscn:ElementData").node();
  EXPECT_STREQ(data.attribute("Name").value(), "wscn:ScannerConfiguration");
  EXPECT_STREQ(data.attribute("Valid").value(), "true");
  const pugi::xml_node configuration = data.child("wscn:ScannerConfiguration");
  EXPECT_EQ(Texts(configuration, "wscn:DeviceSettings/wscn:FormatsSupported/wscn:FormatValue"),
            (std::vector<std::string>{"png", "jfif"}));
  EXPECT_EQ(Texts(configuration, "wscn:Platen/wscn:PlatenResolutions/wscn:Widths/wscn:Width"),
            (std::vector<std::string>{"75", "300", "600"}));
  EXPECT_EQ(Texts(configuration, "wscn:Platen/wscn:PlatenResolutions/wscn:Heights/wscn:Height"),
            (std::vector<std::string>{"75", "300"}));
  EXPECT_EQ(Texts(configuration, "wscn:Platen/wscn:PlatenColor/wscn:ColorEntry"),
            (std::vector<std::string>{"Grayscale8", "RGB24"}));
  EXPECT_EQ(Text(configuration, "wscn:Platen/wscn:PlatenMinimumSize/wscn:Width"), "50");
  EXPECT_EQ(Text(configuration, "wscn:Platen/wscn:PlatenMaximumSize/wscn:Height"), "11690");
  EXPECT_EQ(Text(configuration, "wscn:ADF/wscn:ADFSupportsDuplex"), "true");
  EXPECT_EQ(Text(configuration, "wscn:ADF/wscn:ADFFront/wscn:ADFMaximumSize/wscn:Height"), "14000");
  EXPECT_EQ(Texts(configuration, "wscn:ADF/wscn:ADFBack/wscn:ADFColor/wscn:ColorEntry"),
            (std::vector<std::string>{"Grayscale8", "RGB24"}));
  EXPECT_EQ(Text(configuration, "wscn:ADF/wscn:ADFBack/wscn:ADFResolutions/wscn:Widths/wscn:Width"), "75");
}

TEST(WsdAnswers, EveryRequestedElementIsAnswered) {
  ScannerElements scanner = Example();
  scanner.caps.has_adf = false;
  std::vector<QName> requested =
      Names({"ScannerDescription", "ScannerConfiguration", "ScannerStatus", "DefaultScanTicket", "Bogus"});
  requested.push_back({"urn:other", "Thing"});
  pugi::xml_document doc =
      Answer(GetScannerElementsResponse(scanner, requested, "urn:uuid:a", "urn:uuid:q"),
             Scan("GetScannerElementsResponse"));
  std::vector<std::string> names, valid;
  for (const pugi::xpath_node& hit : doc.select_nodes("//wscn:ElementData")) {
    names.push_back(hit.node().attribute("Name").value());
    valid.push_back(hit.node().attribute("Valid").value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"wscn:ScannerDescription", "wscn:ScannerConfiguration",
                                             "wscn:ScannerStatus", "wscn:DefaultScanTicket", "wscn:Bogus", "Thing"}));
  EXPECT_EQ(valid, (std::vector<std::string>{"true", "true", "true", "true", "false", "false"}));
  EXPECT_EQ(Text(doc, "//wscn:ScannerDescription/wscn:ScannerName"), "KORVAL <DS-1> & Co");
  EXPECT_TRUE(doc.select_nodes("//wscn:ScannerLocation").empty());
  EXPECT_TRUE(doc.select_nodes("//wscn:ADF").empty());
  EXPECT_EQ(Text(doc, "//wscn:ScannerStatus/wscn:ScannerState"), "Stopped");
  EXPECT_EQ(Texts(doc, "//wscn:ScannerStatus/wscn:ScannerStateReasons/wscn:ScannerStateReason"),
            (std::vector<std::string>{"MediaJam"}));
  const pugi::xml_node parameters = doc.select_node("//wscn:DefaultScanTicket/wscn:DocumentParameters").node();
  EXPECT_EQ(Text(parameters, "wscn:Format"), "png");
  EXPECT_EQ(Text(parameters, "wscn:InputSource"), "Platen");
  EXPECT_EQ(Text(parameters, "wscn:MediaSides/wscn:MediaFront/wscn:ColorProcessing"), "Grayscale8");
  EXPECT_EQ(Text(parameters, "wscn:MediaSides/wscn:MediaFront/wscn:Resolution/wscn:Width"), "75");
  EXPECT_EQ(Text(parameters, "wscn:MediaSides/wscn:MediaFront/wscn:ScanRegion/wscn:ScanRegionWidth"), "8500");
}

TEST(WsdAnswers, IdleScannerSaysNone) {
  ScannerElements scanner = Example();
  scanner.status = {"2027-01-04T22:00:00Z", ScannerState::kIdle, {}};
  pugi::xml_document doc = testing::ParseAnswer(
      GetScannerElementsResponse(scanner, Names({"ScannerStatus"}), "urn:uuid:a", "urn:uuid:q"));
  EXPECT_EQ(Text(doc, "//wscn:ScannerState"), "Idle");
  EXPECT_EQ(Text(doc, "//wscn:ScannerStateReason"), "None");
}

TEST(WsdAnswers, CreateScanJobGivesJobIdTokenAndFinalParameters) {
  ScanTicket resolved;
  ASSERT_FALSE(CheckTicket(ScanTicket{}, Example().caps, &resolved));
  const std::string text = CreateScanJobResponse({7, "tok-7"}, resolved, {2550, 3507, 7650}, std::nullopt,
                                                 "urn:uuid:a", "urn:uuid:q");
  pugi::xml_document doc = Answer(text, Scan("CreateScanJobResponse"));
  const pugi::xml_node response = doc.select_node("//wscn:CreateScanJobResponse").node();
  EXPECT_EQ(Text(response, "wscn:JobId"), "7");
  EXPECT_EQ(Text(response, "wscn:JobToken"), "tok-7");
  EXPECT_EQ(Text(response, "wscn:ImageInformation/wscn:MediaFrontImageInfo/wscn:PixelsPerLine"), "2550");
  EXPECT_EQ(Text(response, "wscn:ImageInformation/wscn:MediaFrontImageInfo/wscn:NumberOfLines"), "3507");
  EXPECT_TRUE(response.select_nodes("wscn:ImageInformation/wscn:MediaBackImageInfo").empty());
  EXPECT_EQ(Text(response, "wscn:DocumentFinalParameters/wscn:Format"), "png");
}

TEST(WsdAnswers, ValidateScanTicketSaysWhetherTheTicketIsValid) {
  ScanTicket resolved;
  ASSERT_FALSE(CheckTicket(ScanTicket{}, Example().caps, &resolved));
  pugi::xml_document valid =
      Answer(ValidateScanTicketResponse(resolved, "urn:uuid:a", "urn:uuid:q"), Scan("ValidateScanTicketResponse"));
  EXPECT_EQ(Text(valid, "//wscn:ValidationInfo/wscn:ValidTicket"), "true");
  pugi::xml_document invalid =
      Answer(ValidateScanTicketResponse(std::nullopt, "urn:uuid:a", "urn:uuid:q"), Scan("ValidateScanTicketResponse"));
  EXPECT_EQ(Text(invalid, "//wscn:ValidationInfo/wscn:ValidTicket"), "false");
}

TEST(WsdAnswers, JobElementsAndJobLists) {
  JobStatus job{3, JobState::kProcessing, {"JobScanning"}, 1, "2027-01-04T22:00:00Z", "", "Scan", "sane-airscan"};
  pugi::xml_document elements = Answer(
      GetJobElementsResponse(job, std::nullopt, Names({"JobStatus", "ScanTicket"}), "urn:uuid:a", "urn:uuid:q"),
      Scan("GetJobElementsResponse"));
  EXPECT_EQ(Text(elements, "//wscn:JobStatus/wscn:JobId"), "3");
  EXPECT_EQ(Text(elements, "//wscn:JobStatus/wscn:JobState"), "Processing");
  EXPECT_EQ(Text(elements, "//wscn:JobStatus/wscn:JobStateReasons/wscn:JobStateReason"), "JobScanning");
  EXPECT_EQ(Text(elements, "//wscn:JobStatus/wscn:ScansCompleted"), "1");
  EXPECT_STREQ(elements.select_node("//wscn:ElementData[@Name='wscn:ScanTicket']").node().attribute("Valid").value(),
               "false");

  JobStatus done{2, JobState::kCanceled, {"JobCanceledAtDevice"}, 0, "", "", "Scan", "x"};
  pugi::xml_document active =
      Answer(GetActiveJobsResponse({job}, "urn:uuid:a", "urn:uuid:q"), Scan("GetActiveJobsResponse"));
  EXPECT_EQ(Texts(active, "//wscn:ActiveJobs/wscn:JobSummary/wscn:JobId"), (std::vector<std::string>{"3"}));
  pugi::xml_document history =
      Answer(GetJobHistoryResponse({done, job}, "urn:uuid:a", "urn:uuid:q"), Scan("GetJobHistoryResponse"));
  EXPECT_EQ(Texts(history, "//wscn:JobHistory/wscn:JobSummary/wscn:JobState"),
            (std::vector<std::string>{"Canceled", "Processing"}));
  pugi::xml_document cancel = Answer(CancelJobResponse("urn:uuid:a", "urn:uuid:q"), Scan("CancelJobResponse"));
  EXPECT_TRUE(cancel.select_node("//wscn:CancelJobResponse"));
}

TEST(WsdAnswers, JobRequestsNameAJobAndItsToken) {
  auto read = [](const std::string& body, bool token, JobRef* job, Fault* fault) {
    Envelope envelope;
    if (!ReadEnvelope(testing::Request("RetrieveImage", body), &envelope, fault)) return false;
    return ReadJobRef(envelope.body, token, job, fault);
  };
  JobRef job;
  Fault fault;
  ASSERT_TRUE(read("<sca:RetrieveImageRequest><sca:JobId> 12 </sca:JobId><sca:JobToken>t</sca:JobToken>"
                   "<sca:DocumentDescription><sca:DocumentName>Scan</sca:DocumentName></sca:DocumentDescription>"
                   "</sca:RetrieveImageRequest>",
                   true, &job, &fault))
      << fault.reason;
  EXPECT_EQ(job.id, 12u);
  EXPECT_EQ(job.token, "t");
  struct Case {
    const char* body;
    const char* subcode;
  } cases[] = {
      {"<sca:RetrieveImageRequest/>", "wscn:InvalidArgs"},
      {"<sca:RetrieveImageRequest><sca:JobId>0</sca:JobId><sca:JobToken>t</sca:JobToken></sca:RetrieveImageRequest>",
       "wscn:ClientErrorJobIdNotFound"},
      {"<sca:RetrieveImageRequest><sca:JobId>99999999999</sca:JobId></sca:RetrieveImageRequest>",
       "wscn:ClientErrorJobIdNotFound"},
      {"<sca:RetrieveImageRequest><sca:JobId>1</sca:JobId></sca:RetrieveImageRequest>", "wscn:InvalidArgs"},
      {"<sca:RetrieveImageRequest><sca:JobId>1</sca:JobId><sca:JobToken/></sca:RetrieveImageRequest>",
       "wscn:ClientErrorInvalidJobToken"},
      {"<sca:RetrieveImageRequest><sca:JobId>1</sca:JobId><sca:JobId>2</sca:JobId></sca:RetrieveImageRequest>",
       "wscn:InvalidArgs"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read(c.body, true, &job, &fault)) << c.body;
    EXPECT_EQ(fault.subcode, c.subcode) << c.body;
  }
  EXPECT_TRUE(read("<sca:CancelJobRequest><sca:JobId>4</sca:JobId></sca:CancelJobRequest>", false, &job, &fault));
  EXPECT_EQ(job.id, 4u);
}

TEST(WsdAnswers, RetrieveImageIsAnMtomMultipartAroundTheImage) {
  ImageFraming framing;
  ASSERT_TRUE(RetrieveImageFraming("b-1234", "image/png", "urn:uuid:a", "urn:uuid:q", &framing));
  EXPECT_EQ(framing.content_type.rfind("multipart/related;", 0), 0u);
  EXPECT_NE(framing.content_type.find("boundary=\"b-1234\""), std::string::npos);
  EXPECT_NE(framing.content_type.find("type=\"application/xop+xml\""), std::string::npos);
  const std::string image = "\x89PNG\r\n--b-123 not the boundary";
  const std::string whole = framing.head + image + framing.tail;
  // Parts as a MIME reader sees them: between delimiter lines.
  std::vector<std::string> parts;
  const std::string delimiter = "--b-1234";
  std::size_t at = whole.find(delimiter);
  ASSERT_EQ(at, 0u);
  while (true) {
    const std::size_t start = at + delimiter.size();
    if (whole.compare(start, 2, "--") == 0) break;
    const std::size_t next = whole.find("\r\n" + delimiter, start);
    ASSERT_NE(next, std::string::npos);
    parts.push_back(whole.substr(start + 2, next - start - 2));
    at = next + 2;
  }
  EXPECT_EQ(whole.substr(at), delimiter + "--\r\n");
  ASSERT_EQ(parts.size(), 2u);
  const std::size_t soap_body = parts[0].find("\r\n\r\n");
  EXPECT_NE(parts[0].substr(0, soap_body).find("Content-ID: <rootpart@korval>"), std::string::npos);
  pugi::xml_document soap = Answer(parts[0].substr(soap_body + 4), Scan("RetrieveImageResponse"));
  EXPECT_STREQ(soap.select_node("//wscn:ScanData/xop:Include").node().attribute("href").value(), "cid:image@korval");
  const std::size_t image_body = parts[1].find("\r\n\r\n");
  EXPECT_NE(parts[1].substr(0, image_body).find("Content-Type: image/png"), std::string::npos);
  EXPECT_NE(parts[1].substr(0, image_body).find("Content-ID: <image@korval>"), std::string::npos);
  EXPECT_EQ(parts[1].substr(image_body + 4), image);

  EXPECT_FALSE(RetrieveImageFraming("", "image/png", "a", "q", &framing));
  EXPECT_FALSE(RetrieveImageFraming("has space", "image/png", "a", "q", &framing));
  EXPECT_FALSE(RetrieveImageFraming(std::string(71, 'b'), "image/png", "a", "q", &framing));
  EXPECT_FALSE(RetrieveImageFraming("b", "image/png\r\nX: y", "a", "q", &framing));
}

TEST(WsdAnswers, MetadataNamesTheModelTheDeviceAndTheHostedScanService) {
  DeviceMetadata device;
  device.manufacturer = "KORVAL";
  device.model_name = "DS-1 & <simulated>";
  device.presentation_url = "http://10.77.0.1:8080/";
  device.friendly_name = "DS-1 (korval)";
  device.serial_number = "SN1";
  device.device_address = "urn:uuid:4509a320-00a0-008f-00b6-002507510eca";
  device.service_id = "urn:uuid:4509a320-00a0-008f-00b6-002507510ecb";
  device.service_address = "http://10.77.0.1:8080/wsd/scanner";
  pugi::xml_document doc = Answer(TransferGetResponse(device, "urn:uuid:a", "urn:uuid:q"), kGetResponseAction);
  auto section = [&](const char* dialect) {
    return doc.select_node(("//wsx:Metadata/wsx:MetadataSection[@Dialect='" + std::string(dialect) + "']").c_str())
        .node();
  };
  EXPECT_EQ(Text(section(kThisModelDialect), "wsdp:ThisModel/wsdp:Manufacturer"), "KORVAL");
  EXPECT_EQ(Text(section(kThisModelDialect), "wsdp:ThisModel/wsdp:ModelName"), "DS-1 & <simulated>");
  EXPECT_TRUE(section(kThisModelDialect).select_nodes("wsdp:ThisModel/wsdp:ModelNumber").empty());
  EXPECT_EQ(Text(section(kThisDeviceDialect), "wsdp:ThisDevice/wsdp:SerialNumber"), "SN1");
  const pugi::xml_node relationship = section(kRelationshipDialect).child("wsdp:Relationship");
  EXPECT_STREQ(relationship.attribute("Type").value(), kHostRelationship);
  EXPECT_EQ(Text(relationship, "wsdp:Hosted/wsa:EndpointReference/wsa:Address"), device.service_address);
  EXPECT_EQ(Text(relationship, "wsdp:Hosted/wsdp:Types"), "wscn:ScannerServiceType");
  EXPECT_EQ(Text(relationship, "wsdp:Hosted/wsdp:ServiceId"), device.service_id);
  EXPECT_EQ(Text(relationship, "wsdp:Host/wsa:EndpointReference/wsa:Address"), device.device_address);
}

}  // namespace
}  // namespace korval::wsd
