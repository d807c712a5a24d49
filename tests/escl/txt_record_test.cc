// SPDX-License-Identifier: MIT
// The DNS-SD TXT record eSCL clients read from the _uscan._tcp service.
#include "escl/txt_record.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace korval::escl {
namespace {

DeviceCaps Caps(bool feeder, bool platen = true) {
  DeviceCaps caps;
  caps.has_platen = platen;
  caps.make_and_model = "KORVAL DS-1";
  caps.uuid = "4509a320-00a0-008f-00b6-002507510eca";
  caps.platen.color_modes = {ColorMode::kBlackAndWhite1, ColorMode::kGrayscale8, ColorMode::kGrayscale16,
                             ColorMode::kRgb24, ColorMode::kRgb48};
  caps.platen.document_formats = {"image/png", "image/jpeg", "image/tiff", "application/pdf"};
  caps.has_feeder = feeder;
  caps.feeder = caps.platen;
  return caps;
}

TEST(TxtRecordTest, HasTheKeysClientsReadInOrder) {
  struct Case {
    bool feeder;
    bool platen;
    const char* sources;
  };
  // The last: a sheet-fed scanner, which has no platen.
  for (const Case& c :
       {Case{false, true, "is=platen"}, Case{true, true, "is=platen,adf"}, Case{true, false, "is=adf"}}) {
    std::vector<std::string> expected = {"txtvers=1",
                                         "vers=2.63",
                                         "rs=eSCL",
                                         "ty=KORVAL DS-1",
                                         "pdl=image/png,image/jpeg,image/tiff,application/pdf",
                                         "cs=binary,grayscale,color",
                                         c.sources,
                                         "UUID=4509a320-00a0-008f-00b6-002507510eca",
                                         "duplex=F",
                                         "representation=http://127.0.0.1:8090/eSCL/icon.png",
                                         "adminurl=http://127.0.0.1:8090/",
                                         "note=by the window"};
    EXPECT_EQ(BuildTxtRecord(Caps(c.feeder, c.platen), {"http://127.0.0.1:8090/eSCL/icon.png", "http://127.0.0.1:8090/",
                                              "by the window"}),
              expected);
  }
}

TEST(TxtRecordTest, NamesTheWebPage) {
  TxtLinks links;
  links.admin_url = "http://scanner.local:8090/";
  std::vector<std::string> record = BuildTxtRecord(Caps(false), links);
  EXPECT_NE(std::find(record.begin(), record.end(), "adminurl=http://scanner.local:8090/"), record.end());
}

TEST(TxtRecordTest, ColourSpacesFollowTheModes) {
  DeviceCaps caps = Caps(false);
  caps.platen.color_modes = {ColorMode::kGrayscale16};
  EXPECT_EQ(BuildTxtRecord(caps)[5], "cs=grayscale");
  caps.platen.color_modes = {ColorMode::kRgb48, ColorMode::kBlackAndWhite1};
  EXPECT_EQ(BuildTxtRecord(caps)[5], "cs=color,binary");
}

TEST(TxtRecordTest, LongModelNamesAreCutAtACharacterBoundary) {
  DeviceCaps caps = Caps(false);
  // 300 two-byte characters: the cut falls inside one at an odd offset.
  caps.make_and_model.clear();
  for (int i = 0; i < 300; ++i) caps.make_and_model += "\xC3\xA9";
  std::string ty = BuildTxtRecord(caps)[3];
  EXPECT_LE(ty.size(), 255u);
  EXPECT_GE(ty.size(), 253u);
  EXPECT_EQ(ty.substr(0, 3), "ty=");
  EXPECT_EQ((ty.size() - 3) % 2, 0u) << "a character was split";
  for (const std::string& entry : BuildTxtRecord(caps)) EXPECT_LE(entry.size(), 255u);
}

}  // namespace
}  // namespace korval::escl
