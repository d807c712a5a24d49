// SPDX-License-Identifier: MIT
// The ScanSettings parser: documents as real clients send them are read
// into the right values; malformed and hostile ones are refused with a
// reason and leave the caller's settings untouched.
#include "escl/scan_settings.h"

#include <string>

#include <gtest/gtest.h>

#include "escl/limits.h"

namespace korval::escl {
namespace {

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
    "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\">\n";
const char kTail[] = "</scan:ScanSettings>\n";

std::string Doc(const std::string& body) { return kHead + body + kTail; }

std::string Region(const std::string& w, const std::string& h, const std::string& x = "0", const std::string& y = "0") {
  return "<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches"
         "</pwg:ContentRegionUnits><pwg:XOffset>" + x + "</pwg:XOffset><pwg:YOffset>" + y +
         "</pwg:YOffset><pwg:Width>" + w + "</pwg:Width><pwg:Height>" + h + "</pwg:Height></pwg:ScanRegion>"
         "</pwg:ScanRegions>";
}

// The document sane-airscan sends for a colour PNG scan of a region.
const std::string kAirscanStyle = Doc(
    "<pwg:Version>2.63</pwg:Version><scan:Intent>Photo</scan:Intent>" + Region("2480", "3507", "12", "30") +
    "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>"
    "<pwg:DocumentFormat>image/png</pwg:DocumentFormat><scan:DocumentFormatExt>image/png</scan:DocumentFormatExt>"
    "<scan:XResolution>300</scan:XResolution><scan:YResolution>300</scan:YResolution>");

TEST(ScanSettingsTest, ReadsEveryValueOfAClientDocument) {
  ScanSettings settings;
  std::string error;
  ASSERT_TRUE(ParseScanSettings(kAirscanStyle, &settings, &error)) << error;
  EXPECT_EQ(settings.source, InputSource::kPlaten);
  EXPECT_EQ(settings.color_mode, ColorMode::kRgb24);
  EXPECT_EQ(settings.x_resolution, 300u);
  EXPECT_EQ(settings.y_resolution, 300u);
  ASSERT_TRUE(settings.region.has_value());
  EXPECT_EQ(settings.region->x_offset, 12u);
  EXPECT_EQ(settings.region->y_offset, 30u);
  EXPECT_EQ(settings.region->width, 2480u);
  EXPECT_EQ(settings.region->height, 3507u);
  EXPECT_EQ(settings.document_format, "image/png");
  EXPECT_FALSE(settings.duplex);
}

struct Accepted {
  const char* name;
  std::string document;
  InputSource source;
  std::optional<ColorMode> mode;
  std::string format;
};

class ScanSettingsAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(ScanSettingsAccepted, Parses) {
  ScanSettings settings;
  std::string error;
  ASSERT_TRUE(ParseScanSettings(GetParam().document, &settings, &error)) << error;
  EXPECT_EQ(settings.source, GetParam().source);
  EXPECT_EQ(settings.color_mode, GetParam().mode);
  EXPECT_EQ(settings.document_format, GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ScanSettingsAccepted,
    ::testing::Values(
        // Nothing but the root: every value takes the device's default.
        Accepted{"Empty", Doc(""), InputSource::kPlaten, std::nullopt, ""},
        // Another prefix for the scan namespace, and the source in it.
        Accepted{"OtherPrefixes",
                 "<escl:ScanSettings xmlns:escl=\"http://schemas.hp.com/imaging/escl/2011/05/03\">"
                 "<escl:InputSource>Feeder</escl:InputSource><escl:ColorMode>Grayscale8</escl:ColorMode>"
                 "</escl:ScanSettings>",
                 InputSource::kFeeder, ColorMode::kGrayscale8, ""},
        // The default namespace.
        Accepted{"DefaultNamespace",
                 "<ScanSettings xmlns=\"http://schemas.hp.com/imaging/escl/2011/05/03\">"
                 "<ColorMode>BlackAndWhite1</ColorMode></ScanSettings>",
                 InputSource::kPlaten, ColorMode::kBlackAndWhite1, ""},
        // DocumentFormatExt wins over DocumentFormat.
        Accepted{"ExtWins",
                 Doc("<pwg:DocumentFormat>application/octet-stream</pwg:DocumentFormat>"
                     "<scan:DocumentFormatExt>image/jpeg</scan:DocumentFormatExt>"),
                 InputSource::kPlaten, std::nullopt, "image/jpeg"},
        // Elements clients send that the scanner ignores, with whitespace
        // around values.
        Accepted{"IgnoredVocabulary",
                 Doc("<scan:Intent>Document</scan:Intent><scan:Brightness>1000</scan:Brightness>"
                     "<scan:CompressionFactor>25</scan:CompressionFactor><scan:BlankPageDetection>false"
                     "</scan:BlankPageDetection><scan:ColorMode>\n  RGB48\n</scan:ColorMode>"),
                 InputSource::kPlaten, ColorMode::kRgb48, ""},
        Accepted{"Camera", Doc("<pwg:InputSource>Camera</pwg:InputSource>"), InputSource::kCamera, std::nullopt,
                 ""},
        // The units named with a prefix the document binds to eSCL, and
        // a foreign element (a vendor's) beside the region's own.
        Accepted{"UnitsWithBoundPrefix",
                 Doc("<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>scan:ThreeHundredthsOfInches"
                     "</pwg:ContentRegionUnits><pwg:Width>10</pwg:Width><pwg:Height>10</pwg:Height>"
                     "<v:Skew xmlns:v=\"urn:vendor\">1</v:Skew></pwg:ScanRegion></pwg:ScanRegions>"),
                 InputSource::kPlaten, std::nullopt, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct Refused {
  const char* name;
  std::string document;
  const char* reason;  // part of the error text
};

class ScanSettingsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ScanSettingsRefused, GivesAReasonAndChangesNothing) {
  ScanSettings settings;
  settings.document_format = "untouched";
  settings.x_resolution = 77;
  std::string error;
  EXPECT_FALSE(ParseScanSettings(GetParam().document, &settings, &error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_EQ(settings.document_format, "untouched");
  EXPECT_EQ(settings.x_resolution, 77u);
  EXPECT_EQ(settings.color_mode, std::nullopt);
}

const std::string kBillionLaughs =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
    "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\">"
    "<scan:ColorMode>&lol2;</scan:ColorMode></scan:ScanSettings>";
const std::string kExternalEntity =
    "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
    "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\">"
    "<scan:ColorMode>&x;</scan:ColorMode></scan:ScanSettings>";

std::string ManyElements() {
  // A flat list inside an ignored element is allowed, but not without end.
  std::string body = "<scan:ScanRegionsExt>";
  for (std::size_t i = 0; i <= kMaxSettingsElements; ++i) body += "<scan:Item>1</scan:Item>";
  return Doc(body + "</scan:ScanRegionsExt>");
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ScanSettingsRefused,
    ::testing::Values(
        Refused{"NotXml", "hello", "not well-formed"},
        Refused{"Truncated", kAirscanStyle.substr(0, kAirscanStyle.size() / 2), "not well-formed"},
        Refused{"EmptyBody", "", "No document element"},
        Refused{"WrongRoot",
                "<scan:ScanJob xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\"/>", "not ScanSettings"},
        Refused{"NoNamespace", "<ScanSettings><ColorMode>RGB24</ColorMode></ScanSettings>", "not in an eSCL"},
        Refused{"EmptyValue", Doc("<scan:XResolution></scan:XResolution>"), "has no value"},
        Refused{"BlankValue", Doc("<scan:ColorMode>  </scan:ColorMode>"), "has no value"},
        Refused{"NestedValue", Doc("<scan:ColorMode><scan:X>1</scan:X></scan:ColorMode>"), "text only"},
        Refused{"UnknownMode", Doc("<scan:ColorMode>CMYK32</scan:ColorMode>"), "unknown ColorMode"},
        Refused{"UnknownSource", Doc("<pwg:InputSource>Tray</pwg:InputSource>"), "unknown InputSource"},
        Refused{"NegativeNumber", Doc("<scan:XResolution>-300</scan:XResolution>"), "not a decimal"},
        Refused{"SignedNumber", Doc("<scan:XResolution>+300</scan:XResolution>"), "not a decimal"},
        Refused{"TrailingText", Doc("<scan:XResolution>300dpi</scan:XResolution>"), "not a decimal"},
        Refused{"HexNumber", Doc("<scan:XResolution>0x12C</scan:XResolution>"), "not a decimal"},
        Refused{"ZeroResolution", Doc("<scan:YResolution>0</scan:YResolution>"), "out of range"},
        Refused{"HugeResolution", Doc("<scan:XResolution>9601</scan:XResolution>"), "out of range"},
        Refused{"OverflowingNumber", Doc("<scan:XResolution>4294967597</scan:XResolution>"), "out of range"},
        Refused{"HugeRegion", Doc(Region("30001", "100")), "out of range"},
        Refused{"RegionPastLimit", Doc(Region("20000", "100", "10001")), "region is out of range"},
        Refused{"ZeroWidth", Doc(Region("0", "100")), "out of range"},
        Refused{"RegionWithoutHeight",
                Doc("<pwg:ScanRegions><pwg:ScanRegion><pwg:Width>10</pwg:Width></pwg:ScanRegion></pwg:ScanRegions>"),
                "needs Width and Height"},
        Refused{"EmptyRegions", Doc("<pwg:ScanRegions/>"), "no ScanRegion"},
        Refused{"TwoRegions",
                Doc("<pwg:ScanRegions><pwg:ScanRegion><pwg:Width>1</pwg:Width><pwg:Height>1</pwg:Height>"
                    "</pwg:ScanRegion><pwg:ScanRegion><pwg:Width>1</pwg:Width><pwg:Height>1</pwg:Height>"
                    "</pwg:ScanRegion></pwg:ScanRegions>"),
                "only one ScanRegion"},
        Refused{"OtherUnits",
                Doc("<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>escl:Millimetres"
                    "</pwg:ContentRegionUnits><pwg:Width>1</pwg:Width><pwg:Height>1</pwg:Height>"
                    "</pwg:ScanRegion></pwg:ScanRegions>"),
                "ThreeHundredthsOfInches"},
        Refused{"DuplicateElement", Doc("<scan:ColorMode>RGB24</scan:ColorMode><scan:ColorMode>Grayscale8"
                                        "</scan:ColorMode>"),
                "appears twice"},
        Refused{"DuplicateInRegion",
                Doc("<pwg:ScanRegions><pwg:ScanRegion><pwg:Width>1</pwg:Width><pwg:Width>2</pwg:Width>"
                    "<pwg:Height>1</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>"),
                "appears twice"},
        Refused{"BadMediaType", Doc("<pwg:DocumentFormat>image/png; x=\"../../x\"</pwg:DocumentFormat>"),
                "not a media type"},
        Refused{"BadDuplex", Doc("<scan:Duplex>maybe</scan:Duplex>"), "not a boolean"},
        Refused{"WordVersion", Doc("<pwg:Version>abcdefgh</pwg:Version>"), "not a version number"},
        Refused{"LongVersion", Doc("<pwg:Version>2.0-beta</pwg:Version>"), "not a version number"},
        Refused{"NulAfterRoot", Doc("") + std::string(1, '\0'), "NUL byte"},
        Refused{"BareUnits",
                Doc("<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>ThreeHundredthsOfInches"
                    "</pwg:ContentRegionUnits><pwg:Width>1</pwg:Width><pwg:Height>1</pwg:Height>"
                    "</pwg:ScanRegion></pwg:ScanRegions>"),
                "ThreeHundredthsOfInches"},
        Refused{"UnitsOfAnotherPrefix",
                Doc("<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>x:ThreeHundredthsOfInches"
                    "</pwg:ContentRegionUnits><pwg:Width>1</pwg:Width><pwg:Height>1</pwg:Height>"
                    "</pwg:ScanRegion></pwg:ScanRegions>"),
                "ThreeHundredthsOfInches"},
        // A region in a foreign namespace would give a full-platen page.
        Refused{"ForeignRegion",
                Doc("<f:ScanRegions xmlns:f=\"urn:elsewhere\"><f:ScanRegion><f:Width>1</f:Width>"
                    "<f:Height>1</f:Height></f:ScanRegion></f:ScanRegions>"),
                "not in an eSCL namespace"},
        Refused{"WidthInNoNamespace",
                Doc("<pwg:ScanRegions><pwg:ScanRegion><Width>1</Width><pwg:Height>1</pwg:Height>"
                    "</pwg:ScanRegion></pwg:ScanRegions>"),
                "not in an eSCL namespace"},
        Refused{"BillionLaughs", kBillionLaughs, "document type"},
        Refused{"ExternalEntity", kExternalEntity, "document type"},
        Refused{"UndefinedEntity", Doc("<scan:ColorMode>&x;</scan:ColorMode>"), "undefined entity"},
        Refused{"TooManyElements", ManyElements(), "too many elements"},
        Refused{"TooLarge", Doc(std::string(kMaxBodyBytes, ' ')), "larger than"},
        Refused{"TwoRoots", Doc("") + Doc(""), "more than one root"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ScanSettingsTest, ColourModeNamesRoundTrip) {
  for (ColorMode mode : {ColorMode::kBlackAndWhite1, ColorMode::kGrayscale8, ColorMode::kGrayscale16,
                         ColorMode::kRgb24, ColorMode::kRgb48}) {
    EXPECT_EQ(ColorModeFromName(ColorModeName(mode)), mode);
  }
  EXPECT_EQ(ColorModeFromName("rgb24"), std::nullopt);
}

}  // namespace
}  // namespace korval::escl
