// SPDX-License-Identifier: MIT
// The answer documents, read back by pugixml: the capabilities carry the
// device's values in the places eSCL clients look, the status lists every
// job, and text is escaped.
#include "escl/documents.h"

#include <korval/result_codes.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace korval::escl {
namespace {

DeviceCaps ExampleCaps() {
  DeviceCaps caps;
  caps.make_and_model = "KORVAL <DS-1> & Co";
  caps.uuid = "4509a320-00a0-008f-00b6-002507510eca";
  caps.platen = {16, 2551, 16, 4205, {ColorMode::kBlackAndWhite1, ColorMode::kGrayscale8, ColorMode::kRgb24},
                 {"image/png", "image/jpeg"}, {75, 150, 300}};
  caps.has_feeder = true;
  caps.feeder = caps.platen;
  caps.feeder_capacity = 50;
  return caps;
}

std::vector<std::string> Texts(const pugi::xml_node& node, const char* path) {
  std::vector<std::string> values;
  for (const pugi::xpath_node& hit : node.select_nodes(path)) values.push_back(hit.node().text().get());
  return values;
}

pugi::xml_document Parse(const std::string& text) {
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_string(text.c_str());
  EXPECT_TRUE(result) << result.description() << "\n" << text;
  return doc;
}

TEST(DocumentsTest, CapabilitiesCarryTheDeviceValues) {
  DeviceCaps caps = ExampleCaps();
  pugi::xml_document doc = Parse(CapabilitiesDocument(caps));
  pugi::xml_node root = doc.child("scan:ScannerCapabilities");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.attribute("xmlns:scan").value(), "http://schemas.hp.com/imaging/escl/2011/05/03");
  EXPECT_STREQ(root.attribute("xmlns:pwg").value(), "http://www.pwg.org/schemas/2010/12/sm");
  EXPECT_STREQ(root.child("pwg:MakeAndModel").text().get(), "KORVAL <DS-1> & Co");
  EXPECT_STREQ(root.child("scan:UUID").text().get(), caps.uuid.c_str());
  EXPECT_FALSE(root.child("pwg:Version").text().empty());
  for (const char* input : {"scan:Platen/scan:PlatenInputCaps", "scan:Adf/scan:AdfSimplexInputCaps"}) {
    SCOPED_TRACE(input);
    pugi::xml_node in = root.select_node(input).node();
    ASSERT_TRUE(in);
    EXPECT_EQ(in.child("scan:MinWidth").text().as_uint(), 16u);
    EXPECT_EQ(in.child("scan:MaxWidth").text().as_uint(), 2551u);
    EXPECT_EQ(in.child("scan:MinHeight").text().as_uint(), 16u);
    EXPECT_EQ(in.child("scan:MaxHeight").text().as_uint(), 4205u);
    const std::string profile = "scan:SettingProfiles/scan:SettingProfile/";
    EXPECT_EQ(Texts(in, (profile + "scan:ColorModes/scan:ColorMode").c_str()),
              (std::vector<std::string>{"BlackAndWhite1", "Grayscale8", "RGB24"}));
    EXPECT_EQ(Texts(in, (profile + "scan:DocumentFormats/pwg:DocumentFormat").c_str()),
              (std::vector<std::string>{"image/png", "image/jpeg"}));
    EXPECT_EQ(Texts(in, (profile + "scan:DocumentFormats/scan:DocumentFormatExt").c_str()),
              (std::vector<std::string>{"image/png", "image/jpeg"}));
    const std::string resolutions = profile + "scan:SupportedResolutions/scan:DiscreteResolutions/scan:DiscreteResolution/";
    EXPECT_EQ(Texts(in, (resolutions + "scan:XResolution").c_str()), (std::vector<std::string>{"75", "150", "300"}));
    EXPECT_EQ(Texts(in, (resolutions + "scan:YResolution").c_str()), (std::vector<std::string>{"75", "150", "300"}));
    EXPECT_EQ(in.child("scan:MaxOpticalXResolution").text().as_uint(), 300u);
  }
  EXPECT_EQ(root.select_node("scan:Adf/scan:FeederCapacity").node().text().as_uint(), 50u);
}

TEST(DocumentsTest, CapabilitiesWithoutFeederHaveNoAdf) {
  DeviceCaps caps = ExampleCaps();
  caps.has_feeder = false;
  pugi::xml_document doc = Parse(CapabilitiesDocument(caps));
  EXPECT_TRUE(doc.select_node("/scan:ScannerCapabilities/scan:Platen"));
  EXPECT_FALSE(doc.select_node("/scan:ScannerCapabilities/scan:Adf"));
}

TEST(DocumentsTest, CapabilitiesNameTheWebPageRightAfterTheUuid) {
  DeviceCaps caps = ExampleCaps();
  EXPECT_FALSE(Parse(CapabilitiesDocument(caps)).select_node("//scan:AdminURI"));
  caps.admin_uri = "http://scanner.local:8090/";
  pugi::xml_document doc = Parse(CapabilitiesDocument(caps));
  pugi::xml_node admin = doc.select_node("/scan:ScannerCapabilities/scan:AdminURI").node();
  EXPECT_STREQ(admin.text().get(), "http://scanner.local:8090/");
  EXPECT_STREQ(admin.previous_sibling().name(), "scan:UUID");
}

TEST(DocumentsTest, StatusListsEveryJobAndTheScannerState) {
  struct Case {
    std::vector<JobSnapshot> jobs;
    const char* state;
  };
  const Case cases[] = {
      {{}, "Idle"},
      {{{"a", JobState::kCompleted, 12, 3, 0}, {"b", JobState::kCanceled, 40, 1, 0}}, "Idle"},
      {{{"c", JobState::kProcessing, 1, 1, 2}, {"a", JobState::kCompleted, 12, 3, 0}}, "Processing"},
      {{{"d", JobState::kPending, 0, 0, 1}}, "Processing"},
      // Another client's job: its state without its URI.
      {{{"", JobState::kProcessing, 3, 1, 2}, {"a", JobState::kCompleted, 12, 3, 0}}, "Processing"},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc = Parse(StatusDocument(true, false, c.jobs));
    pugi::xml_node root = doc.child("scan:ScannerStatus");
    EXPECT_STREQ(root.child("pwg:State").text().get(), c.state);
    EXPECT_STREQ(root.child("scan:AdfState").text().get(), "ScannerAdfEmpty");
    std::vector<pugi::xml_node> infos;
    for (pugi::xml_node info : root.child("scan:Jobs").children("scan:JobInfo")) infos.push_back(info);
    ASSERT_EQ(infos.size(), c.jobs.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
      const JobSnapshot& job = c.jobs[i];
      if (job.uuid.empty()) {
        EXPECT_FALSE(infos[i].child("pwg:JobUri"));
        EXPECT_FALSE(infos[i].child("pwg:JobUuid"));
      } else {
        EXPECT_EQ(std::string(infos[i].child("pwg:JobUri").text().get()), "/eSCL/ScanJobs/" + job.uuid);
        EXPECT_EQ(infos[i].child("pwg:JobUuid").text().get(), job.uuid);
      }
      EXPECT_EQ(infos[i].child("scan:Age").text().as_uint(), job.age_seconds);
      EXPECT_EQ(infos[i].child("pwg:ImagesCompleted").text().as_uint(), job.images_completed);
      EXPECT_EQ(infos[i].child("pwg:ImagesToTransfer").text().as_uint(), job.images_to_transfer);
      EXPECT_STREQ(infos[i].child("pwg:JobState").text().get(), JobStateName(job.state));
      EXPECT_STREQ(infos[i].select_node("pwg:JobStateReasons/pwg:JobStateReason").node().text().get(),
                   JobStateReason(job.state));
    }
  }
  pugi::xml_document flatbed = Parse(StatusDocument(false, false, {}));
  EXPECT_FALSE(flatbed.child("scan:ScannerStatus").child("scan:AdfState"));
}

TEST(DocumentsTest, StatusShowsTheDeviceCondition) {
  struct Case {
    KULONG condition;
    bool feeder_loaded;
    const char* state;
    const char* adf_state;
  };
  const Case cases[] = {
      {0, true, "Idle", "ScannerAdfLoaded"},
      {0, false, "Idle", "ScannerAdfEmpty"},
      {IDB_ERR_PAPER_JAM, true, "Idle", "ScannerAdfJam"},
      {IDB_ERR_DOUBLE_FEED, true, "Idle", "ScannerAdfMultipickDetected"},
      {IDB_ERR_COVER_OPEN, false, "Idle", "ScannerAdfHatchOpen"},
      {IDB_ERR_DEVICE_GONE, false, "Idle", "ScannerAdfEmpty"},
      {IDB_ERR_DEVICE_BUSY, true, "Processing", "ScannerAdfLoaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adf_state);
    ScannerCondition scanner{true, c.feeder_loaded, c.condition, ""};
    pugi::xml_document doc = Parse(StatusDocument(scanner, {}));
    pugi::xml_node root = doc.child("scan:ScannerStatus");
    EXPECT_STREQ(root.child("pwg:State").text().get(), c.state);
    EXPECT_STREQ(root.child("scan:AdfState").text().get(), c.adf_state);
  }
  // A job stopped by a condition carries its reason beside the state's; one
  // cancelled at the device was not cancelled by its user.
  const std::vector<JobSnapshot> jobs = {
      {"j", JobState::kAborted, 1, 1, 0, ConditionReason(IDB_ERR_PAPER_JAM)},
      {"c", JobState::kCanceled, 1, 1, 0, "JobCanceledAtDevice"},
  };
  pugi::xml_document doc = Parse(StatusDocument(ScannerCondition{}, jobs));
  std::vector<std::vector<std::string>> reasons;
  for (pugi::xml_node info : doc.child("scan:ScannerStatus").child("scan:Jobs").children("scan:JobInfo")) {
    reasons.emplace_back();
    for (pugi::xml_node reason : info.child("pwg:JobStateReasons").children("pwg:JobStateReason")) {
      reasons.back().push_back(reason.text().get());
    }
  }
  EXPECT_EQ(reasons, (std::vector<std::vector<std::string>>{{"AbortedBySystem", "MediaJam"}, {"JobCanceledAtDevice"}}));
}

TEST(DocumentsTest, ImageInfoGivesTheActualSize) {
  pugi::xml_document doc = Parse(ImageInfoDocument({"j", 827, 1169, 2481}));
  pugi::xml_node root = doc.child("scan:ScanImageInfo");
  EXPECT_STREQ(root.child("pwg:JobUri").text().get(), "/eSCL/ScanJobs/j");
  EXPECT_EQ(root.child("scan:ActualWidth").text().as_uint(), 827u);
  EXPECT_EQ(root.child("scan:ActualHeight").text().as_uint(), 1169u);
  EXPECT_EQ(root.child("scan:ActualBytesPerLine").text().as_uint(), 2481u);
}

}  // namespace
}  // namespace korval::escl
