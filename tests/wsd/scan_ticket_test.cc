// SPDX-License-Identifier: MIT
// The scan ticket: what sane-airscan sends is read into plain values, bad
// tickets get wscn:InvalidArgs, and the check against the scanner's
// capabilities fills the defaults or says which value is not offered.
#include "wsd/scan_ticket.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/wsd/requests.h"

namespace korval::wsd {
namespace {

using testing::Front;
using testing::Request;
using testing::TicketBody;

ScannerCaps ExampleCaps() {
  ScannerCaps caps;
  caps.formats = {"png", "jfif", "tiff-single-uncompressed"};
  caps.platen = {50, 50, 8500, 11690, 600, {75, 150, 300, 600}, {75, 150, 300, 600},
                 {ColorMode::kBlackAndWhite1, ColorMode::kGrayscale8, ColorMode::kRgb24}};
  caps.has_adf = true;
  caps.adf_front = caps.platen;
  caps.adf_front.max_height = 14000;
  caps.adf_duplex = true;
  caps.adf_back = caps.adf_front;
  return caps;
}

// Reads the ticket of `request` (a whole envelope).
bool Read(const std::string& request, ScanTicket* ticket, Fault* fault) {
  Envelope envelope;
  if (!ReadEnvelope(request, &envelope, fault)) return false;
  return ReadScanTicket(envelope.body, ticket, fault);
}

TEST(WsdScanTicket, ReadsWhatSaneAirscanSends) {
  const std::string parameters = "<sca:Format>png</sca:Format><sca:ImagesToTransfer>0</sca:ImagesToTransfer>"
                                 "<sca:InputSource>ADFDuplex</sca:InputSource>"
                                 "<sca:InputSize><sca:InputMediaSize><sca:Width>8500</sca:Width><sca:Height>11690"
                                 "</sca:Height></sca:InputMediaSize></sca:InputSize>" +
                                 Front("Grayscale8", 300, 8500, 11690);
  ScanTicket ticket;
  Fault fault;
  ASSERT_TRUE(Read(Request("CreateScanJob", TicketBody("CreateScanJob", parameters)), &ticket, &fault))
      << fault.reason;
  EXPECT_EQ(ticket.format, "png");
  EXPECT_EQ(ticket.images_to_transfer, 0u);
  ASSERT_TRUE(ticket.source);
  EXPECT_EQ(*ticket.source, InputSource::kAdfDuplex);
  EXPECT_EQ(ticket.front.color, ColorMode::kGrayscale8);
  EXPECT_EQ(ticket.front.x_resolution, 300u);
  EXPECT_EQ(ticket.front.y_resolution, 300u);
  ASSERT_TRUE(ticket.front.region);
  EXPECT_EQ(ticket.front.region->width, 8500u);
  EXPECT_EQ(ticket.front.region->height, 11690u);
  EXPECT_FALSE(ticket.back);

  ScanTicket resolved;
  EXPECT_FALSE(CheckTicket(ticket, ExampleCaps(), &resolved));
  // The back side the client left out is scanned as the front.
  ASSERT_TRUE(resolved.back);
  EXPECT_EQ(resolved.back->color, ColorMode::kGrayscale8);
  EXPECT_EQ(resolved.back->region->height, 11690u);
}

TEST(WsdScanTicket, CheckFillsTheDefaultsFromTheCapabilities) {
  ScanTicket ticket;
  ScanTicket resolved;
  EXPECT_FALSE(CheckTicket(ticket, ExampleCaps(), &resolved));
  EXPECT_EQ(*resolved.source, InputSource::kPlaten);
  EXPECT_EQ(resolved.format, "png");
  EXPECT_EQ(resolved.front.color, ColorMode::kBlackAndWhite1);
  EXPECT_EQ(resolved.front.x_resolution, 75u);
  EXPECT_EQ(resolved.front.region->width, 8500u);
  EXPECT_EQ(resolved.front.region->height, 11690u);
}

struct BadTicket {
  const char* name;
  std::string parameters;
};

TEST(WsdScanTicket, RefusesMalformedTicketsWithInvalidArgs) {
  const BadTicket cases[] = {
      {"unknown source", "<sca:InputSource>Film</sca:InputSource>"},
      {"two formats", "<sca:Format>png</sca:Format><sca:Format>jfif</sca:Format>"},
      {"empty format", "<sca:Format> </sca:Format>"},
      {"format with markup characters", "<sca:Format>png;rm</sca:Format>"},
      {"images not a number", "<sca:ImagesToTransfer>-1</sca:ImagesToTransfer>"},
      {"images beyond the limit", "<sca:ImagesToTransfer>99999</sca:ImagesToTransfer>"},
      {"unknown colour", Front("Sepia", 300, 8500, 11690)},
      {"zero resolution", Front("RGB24", 0, 8500, 11690)},
      {"huge resolution", Front("RGB24", 100000, 8500, 11690)},
      {"zero width", Front("RGB24", 300, 0, 11690)},
      {"region beyond 100 inches", Front("RGB24", 300, 100001, 11690)},
      {"number with sign", "<sca:MediaSides><sca:MediaFront><sca:Resolution><sca:Width>+300</sca:Width>"
                           "</sca:Resolution></sca:MediaFront></sca:MediaSides>"},
      {"resolution without width", "<sca:MediaSides><sca:MediaFront><sca:Resolution><sca:Height>300</sca:Height>"
                                   "</sca:Resolution></sca:MediaFront></sca:MediaSides>"},
      {"element inside a value", "<sca:Format><sca:X/></sca:Format>"},
      {"two fronts", "<sca:MediaSides><sca:MediaFront/><sca:MediaFront/></sca:MediaSides>"},
  };
  for (const BadTicket& bad : cases) {
    ScanTicket ticket;
    ticket.format = "untouched";
    Fault fault;
    EXPECT_FALSE(Read(Request("CreateScanJob", TicketBody("CreateScanJob", bad.parameters)), &ticket, &fault))
        << bad.name;
    EXPECT_EQ(fault.subcode, "wscn:InvalidArgs") << bad.name << ": " << fault.reason;
    EXPECT_EQ(HttpStatus(fault), 400) << bad.name;
    EXPECT_EQ(ticket.format, "untouched") << bad.name;
  }
  ScanTicket ticket;
  Fault fault;
  EXPECT_FALSE(Read(Request("CreateScanJob", "<sca:CreateScanJobRequest/>"), &ticket, &fault));
  EXPECT_EQ(fault.subcode, "wscn:InvalidArgs");
}

TEST(WsdScanTicket, IgnoresElementsTheScannerDoesNotUse) {
  const std::string parameters =
      "<sca:Format>jfif</sca:Format><sca:ContentType>Mixed</sca:ContentType><sca:Exposure><sca:AutoExposure>"
      "false</sca:AutoExposure></sca:Exposure><o:Vendor xmlns:o=\"urn:other\"><o:X/></o:Vendor>";
  ScanTicket ticket;
  Fault fault;
  ASSERT_TRUE(Read(Request("ValidateScanTicket", TicketBody("ValidateScanTicket", parameters)), &ticket, &fault))
      << fault.reason;
  EXPECT_EQ(ticket.format, "jfif");
}

struct Unoffered {
  const char* name;
  ScanTicket ticket;
  ScannerCaps caps;
};

TEST(WsdScanTicket, CheckRefusesWhatTheScannerDoesNotOffer) {
  ScannerCaps platen_only = ExampleCaps();
  platen_only.has_adf = false;
  ScannerCaps simplex = ExampleCaps();
  simplex.adf_duplex = false;
  auto with = [](auto change) {
    ScanTicket ticket;
    change(ticket);
    return ticket;
  };
  const Unoffered cases[] = {
      {"format", with([](ScanTicket& t) { t.format = "pdf-a"; }), ExampleCaps()},
      {"feeder", with([](ScanTicket& t) { t.source = InputSource::kAdf; }), platen_only},
      {"duplex", with([](ScanTicket& t) { t.source = InputSource::kAdfDuplex; }), simplex},
      {"colour", with([](ScanTicket& t) { t.front.color = ColorMode::kRgb48; }), ExampleCaps()},
      {"resolution", with([](ScanTicket& t) { t.front.x_resolution = 200; }), ExampleCaps()},
      {"region too wide", with([](ScanTicket& t) { t.front.region = Region{100, 0, 8500, 1000}; }), ExampleCaps()},
      {"region too small", with([](ScanTicket& t) { t.front.region = Region{0, 0, 10, 10}; }), ExampleCaps()},
      {"several images from the platen", with([](ScanTicket& t) { t.images_to_transfer = 3; }), ExampleCaps()},
  };
  for (const Unoffered& c : cases) {
    auto fault = CheckTicket(c.ticket, c.caps);
    ASSERT_TRUE(fault) << c.name;
    EXPECT_EQ(fault->subcode, std::string(c.name) == "format" ? "wscn:ClientErrorFormatNotSupported" : "wscn:InvalidArgs")
        << c.name;
    EXPECT_EQ(HttpStatus(*fault), 400) << c.name;
  }
  // The feeder is taller than the platen: a long page fits there only.
  ScanTicket tall = with([](ScanTicket& t) { t.front.region = Region{0, 0, 8500, 14000}; });
  EXPECT_TRUE(CheckTicket(tall, ExampleCaps()));
  tall.source = InputSource::kAdf;
  EXPECT_FALSE(CheckTicket(tall, ExampleCaps()));
}

}  // namespace
}  // namespace korval::wsd
