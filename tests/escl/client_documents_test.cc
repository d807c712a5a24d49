// SPDX-License-Identifier: MIT
// ScanSettings documents in the shapes real clients send (vendor elements in
// the default namespace with a schema location, mixed prefixes, elements of
// other namespaces, MustHonor="false" regions), which are accepted, and
// documents whose XML form is broken, which are refused with a reply text
// that is plain ASCII and bounded whatever the document held.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "escl/limits.h"
#include "escl/scan_settings.h"

namespace korval::escl {
namespace {

const char kScan[] = "http://schemas.hp.com/imaging/escl/2011/05/03";
const char kPwg[] = "http://www.pwg.org/schemas/2010/12/sm";

// A vendor client's job: the default namespace is eSCL's, pwg elements are
// prefixed, and vendor extensions sit beside the core ones.
const std::string kVendorClient =
    std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ScanSettings xmlns=\"") + kScan +
    "\" xmlns:pwg=\"" + kPwg +
    "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://schemas.hp.com/imaging/escl/2011/05/03 eSCL.xsd\">\r\n"
    "  <pwg:Version>2.6</pwg:Version>\r\n  <Intent>TextAndGraphic</Intent>\r\n"
    "  <pwg:ScanRegions pwg:MustHonor=\"true\"><pwg:ScanRegion><pwg:Height>3300</pwg:Height>"
    "<pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits><pwg:Width>2550</pwg:Width>"
    "<pwg:XOffset>0</pwg:XOffset><pwg:YOffset>0</pwg:YOffset></pwg:ScanRegion></pwg:ScanRegions>\r\n"
    "  <pwg:InputSource>Feeder</pwg:InputSource><pwg:DocumentFormat>image/jpeg</pwg:DocumentFormat>"
    "<ColorMode>Grayscale8</ColorMode><XResolution>200</XResolution><YResolution>200</YResolution>"
    "<Duplex>false</Duplex><MultipickDetection>true</MultipickDetection>"
    "<ShowMultipickResolveDialog>true</ShowMultipickResolveDialog>"
    "<MultipickExclusionLength>0</MultipickExclusionLength><AutoCrop>false</AutoCrop>"
    "<Brightness>1000</Brightness><Gamma>1000</Gamma><Highlight>179</Highlight><Shadow>8</Shadow>"
    "<Overscan>false</Overscan><CompressionFactor>35</CompressionFactor>\r\n</ScanSettings>\r\n";

struct ClientDocument {
  const char* name;
  std::string document;
  InputSource source;
  std::optional<ColorMode> mode;
  std::optional<ScanRegion> region;
  std::vector<std::string> unknown;  // what the log is to name
};

class ClientDocuments : public ::testing::TestWithParam<ClientDocument> {};

TEST_P(ClientDocuments, AreReadWithTheirValues) {
  const ClientDocument& c = GetParam();
  ScanSettings settings;
  std::string error;
  ASSERT_TRUE(ParseScanSettings(c.document, &settings, &error)) << error;
  EXPECT_EQ(settings.source, c.source);
  EXPECT_EQ(settings.color_mode, c.mode);
  ASSERT_EQ(settings.region.has_value(), c.region.has_value());
  if (c.region) {
    EXPECT_EQ(settings.region->x_offset, c.region->x_offset);
    EXPECT_EQ(settings.region->y_offset, c.region->y_offset);
    EXPECT_EQ(settings.region->width, c.region->width);
    EXPECT_EQ(settings.region->height, c.region->height);
    EXPECT_EQ(settings.region->must_honor, c.region->must_honor);
  }
  EXPECT_EQ(settings.unknown_elements, c.unknown);
}

std::string Root(const std::string& body) {
  return std::string("<scan:ScanSettings xmlns:scan=\"") + kScan + "\" xmlns:pwg=\"" + kPwg + "\">" + body +
         "</scan:ScanSettings>";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ClientDocuments,
    ::testing::Values(
        ClientDocument{"VendorExtensionsInTheDefaultNamespace", kVendorClient, InputSource::kFeeder,
                       ColorMode::kGrayscale8, ScanRegion{0, 0, 2550, 3300, true},
                       {"MultipickDetection", "ShowMultipickResolveDialog", "MultipickExclusionLength", "AutoCrop",
                        "Overscan"}},
        // Prefixed and unprefixed elements side by side, an unknown element
        // repeated (named once), another namespace's element with children.
        ClientDocument{"MixedPrefixesAndForeignElements",
                       Root(std::string("<ColorMode xmlns=\"") + kScan + "\">RGB24</ColorMode>" +
                            "<v:JobOptions xmlns:v=\"urn:vendor\"><v:Staple>none</v:Staple>"
                            "<v:Deep><v:Deeper>1</v:Deeper></v:Deep></v:JobOptions>"
                            "<scan:Overscan>1</scan:Overscan><scan:Overscan>2</scan:Overscan>"
                            "<ColorMode2>x</ColorMode2><pwg:InputSource>Platen</pwg:InputSource>"),
                       InputSource::kPlaten, ColorMode::kRgb24, std::nullopt,
                       {"JobOptions", "Overscan", "ColorMode2"}},
        // A region larger than any source, which the client lets the server
        // clip (on ScanRegions or on ScanRegion), with an unknown element in
        // the region.
        ClientDocument{"MustHonorFalseOnRegions",
                       Root("<pwg:ScanRegions pwg:MustHonor=\"false\"><pwg:ScanRegion><pwg:XOffset>100</pwg:XOffset>"
                            "<pwg:Width>99999</pwg:Width><pwg:Height>40000</pwg:Height><pwg:Depth>3</pwg:Depth>"
                            "</pwg:ScanRegion></pwg:ScanRegions>"),
                       InputSource::kPlaten, std::nullopt, ScanRegion{100, 0, kMaxRegionUnits - 100, kMaxRegionUnits, false},
                       {"Depth"}},
        ClientDocument{"MustHonorFalseOnRegion",
                       Root("<pwg:ScanRegions><pwg:ScanRegion MustHonor=\"false\"><pwg:Width>2550</pwg:Width>"
                            "<pwg:Height>3508</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>"),
                       InputSource::kPlaten, std::nullopt, ScanRegion{0, 0, 2550, 3508, false}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct BrokenForm {
  const char* name;
  std::string document;
  const char* reason;
};

class BrokenForms : public ::testing::TestWithParam<BrokenForm> {};

TEST_P(BrokenForms, AreRefusedWithAPlainBoundedReason) {
  ScanSettings settings;
  std::string error;
  EXPECT_FALSE(ParseScanSettings(GetParam().document, &settings, &error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_LT(error.size(), 200u) << error;
  for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << error;
}

const std::string kLongName(5000, 'N');

INSTANTIATE_TEST_SUITE_P(
    Documents, BrokenForms,
    ::testing::Values(
        BrokenForm{"BytesAfterTheEnd", Root("") + "junk", "outside the root"},
        BrokenForm{"ControlByteAfterTheEnd", Root("") + "\x01", "outside the root"},
        BrokenForm{"TextInTheRoot", Root("<scan:ColorMode>RGB24</scan:ColorMode>stray"), "text in ScanSettings"},
        BrokenForm{"TextInTheRegion",
                   Root("<pwg:ScanRegions><pwg:ScanRegion>x<pwg:Width>1</pwg:Width><pwg:Height>1</pwg:Height>"
                        "</pwg:ScanRegion></pwg:ScanRegions>"),
                   "text in ScanRegion"},
        BrokenForm{"Latin1Declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Root(""), "other than UTF-8"},
        BrokenForm{"NotUtf8", Root("<scan:ColorMode>RGB\xff\xfe</scan:ColorMode>"), "not UTF-8"},
        BrokenForm{"OverlongUtf8", Root("<scan:Intent>\xc0\xaf</scan:Intent>"), "not UTF-8"},
        BrokenForm{"UndefinedEntityInAnUnknownElement", Root("<scan:Overscan>&nbsp;</scan:Overscan>"),
                   "undefined entity"},
        BrokenForm{"UndefinedEntityInAnAttribute", Root("<scan:Intent a=\"&x;\">Photo</scan:Intent>"),
                   "undefined entity"},
        BrokenForm{"NulCharacterReference", Root("<scan:ColorMode>RGB24&#0;</scan:ColorMode>"), "undefined entity"},
        BrokenForm{"UndeclaredPrefix", Root("<q:ColorMode>RGB24</q:ColorMode>"), "undeclared prefix"},
        BrokenForm{"LongForeignRoot", "<x:" + kLongName + " xmlns:x=\"urn:o\"/>", "not in an eSCL"},
        BrokenForm{"LongNameHoldingAValue",
                   Root("<scan:ColorMode><scan:" + kLongName + "/></scan:ColorMode>"), "text only"},
        BrokenForm{"LongBadValue", Root("<scan:ColorMode>" + kLongName + "</scan:ColorMode>"), "unknown ColorMode"},
        BrokenForm{"MustHonorFalseOffsetPastEveryLimit",
                   Root("<pwg:ScanRegions pwg:MustHonor=\"false\"><pwg:ScanRegion><pwg:XOffset>30000</pwg:XOffset>"
                        "<pwg:Width>10</pwg:Width><pwg:Height>10</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>"),
                   "region is out of range"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korval::escl
