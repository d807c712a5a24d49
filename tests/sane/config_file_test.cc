// SPDX-License-Identifier: MIT
// Where korval.conf is looked for, and what it may say.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "buffers/case_name.h"
#include "sane/behaviour_config.h"
#include "sane/config_file.h"
#include "sane/environment_check.h"

namespace korval::sane {
namespace {

struct FolderCase {
  const char* name;
  const char* config_dir;  // SANE_CONFIG_DIR, or null when unset
  std::vector<std::string> folders;
};

class ConfigFoldersTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ConfigFoldersTest, FollowSaneConfigDir) {
  EXPECT_EQ(ConfigFolders(GetParam().config_dir, "/etc/sane.d"), GetParam().folders);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFoldersTest,
    ::testing::Values(FolderCase{"Unset", nullptr, {".", "/etc/sane.d"}},
                      FolderCase{"Empty", "", {".", "/etc/sane.d"}},
                      FolderCase{"OnlyTheListed", "/a:/b", {"/a", "/b"}},
                      FolderCase{"TrailingColonAddsTheDefaults", "/a:", {"/a", ".", "/etc/sane.d"}},
                      FolderCase{"EmptyPartsSkipped", "/a::/b", {"/a", "/b"}}),
    korval::testing::CaseName());

class ReadConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korval-sane-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    for (const std::string& file : files_) std::remove(file.c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) rmdir(it->c_str());
    rmdir(root_.c_str());
  }
  std::string Folder(const std::string& name, const char* text) {
    std::string folder = root_ + "/" + name;
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    folders_.push_back(folder);
    if (text != nullptr) {
      std::string file = folder + "/korval.conf";
      std::FILE* out = std::fopen(file.c_str(), "w");
      EXPECT_NE(out, nullptr);
      std::fputs(text, out);
      std::fclose(out);
      files_.push_back(file);
    }
    return folder;
  }

  std::string root_;
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
};

TEST_F(ReadConfigTest, FirstFileFoundWinsAndCommentsAreIgnored) {
  std::string empty = Folder("empty", nullptr);
  std::string first = Folder("first", "# the example\n\n  device   /data/model.ipm   # a comment\nbogus line\n");
  std::string second = Folder("second", "device /other.ipm\n");
  EXPECT_EQ(ReadConfig({empty, first, second}).device_file, "/data/model.ipm");
  EXPECT_EQ(ReadConfig({second, first}).device_file, "/other.ipm");
}

TEST_F(ReadConfigTest, NoFileOrNoDeviceLineMeansTheBuiltInDevice) {
  std::string empty = Folder("empty", nullptr);
  std::string comments = Folder("comments", "# device /x.ipm\n");
  EXPECT_EQ(ReadConfig({empty}).device_file, "");
  EXPECT_EQ(ReadConfig({comments, Folder("later", "device /y.ipm\n")}).device_file, "")
      << "only the first file found is read";
  EXPECT_EQ(ReadConfig({}).device_file, "");
}

TEST_F(ReadConfigTest, SeveralDevicesWithNamesFromTheFileOrANameLine) {
  std::string folder = Folder("several",
                              "name orphan\n"  // before any device: skipped
                              "device /data/korval_ds1.ipm\n"
                              "device /data/sf2.ipm\nname sheetfed\n"
                              "device /other/korval_ds1.ipm\n"  // its name is taken: skipped
                              "device /data/model\n");
  BackendConfig config = ReadConfig({folder});
  ASSERT_EQ(config.devices.size(), 3u);
  EXPECT_EQ(config.devices[0].name, "korval_ds1");
  EXPECT_EQ(config.devices[1].name, "sheetfed");
  EXPECT_EQ(config.devices[1].file, "/data/sf2.ipm");
  EXPECT_EQ(config.devices[2].name, "model");
  EXPECT_EQ(config.device_file, "/data/korval_ds1.ipm");
  EXPECT_EQ(DeviceNameOf("/a.b/c.d.ipm"), "c.d");
  EXPECT_EQ(DeviceNameOf(".hidden"), ".hidden");
}

TEST_F(ReadConfigTest, DocumentLinesAreKeptInOrder) {
  std::string folder = Folder("documents",
                              "documents /home/u/letter.pdf:2  # page two\n"
                              "device /data/model.ipm\n"
                              "documents\t/home/u/scans\n"
                              "# documents /not/this.png\n"
                              "documentsX /nor/this.png\n");
  BackendConfig config = ReadConfig({folder});
  EXPECT_EQ(config.documents, (std::vector<std::string>{"/home/u/letter.pdf:2", "/home/u/scans"}));
  EXPECT_EQ(config.device_file, "/data/model.ipm");
  EXPECT_TRUE(ReadConfig({Folder("none", "device /x.ipm\n")}).documents.empty());
}

TEST_F(ReadConfigTest, BehaviourLinesReachTheSessionAndTheEnvironmentTakesTheirPlace) {
  const std::string folder =
      Folder("behaviour", "fault jam@2\nfault cover-open@3:10\npacing 30ppm@300\nfeeder-sheets 4\ndevice /d.ipm\n");
  const BackendConfig config = ReadConfig({folder});
  EXPECT_EQ(config.faults, "jam@2,cover-open@3:10");
  EXPECT_EQ(config.pacing, "30ppm@300");
  EXPECT_EQ(config.feeder_sheets, "4");
  EXPECT_EQ(config.device_file, "/d.ipm");

  struct Case {
    const char* variable;  // set for the run, or nullptr
    const char* value;
    std::uint32_t last_fault_page;
    std::optional<std::uint32_t> sheets;
  };
  const Case cases[] = {
      {nullptr, nullptr, 3, 4},
      {"KORVAL_FAULT", "device-gone@7", 7, 4},
      {"KORVAL_FAULT", "smoke@1", 0, 4},  // refused and left out: the file's line is replaced, not kept
      {"KORVAL_FEEDER_SHEETS", "1", 3, 1},
      {"KORVAL_FEEDER_SHEETS", "-1", 3, std::nullopt},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.value != nullptr ? entry.value : "the file");
    if (entry.variable != nullptr) setenv(entry.variable, entry.value, 1);
    sim::Session session;
    ApplyBehaviour(config, &session);
    if (entry.variable != nullptr) unsetenv(entry.variable);
    EXPECT_EQ(session.conditions().LastFaultPage(), entry.last_fault_page);
    EXPECT_EQ(session.conditions().FeederSheets(), entry.sheets);
  }
}

TEST(EnvironmentCheckTest, NamesEachKorvalVariableNothingReadsWithTheLikelyName) {
  const char* const environment[] = {"PATH=/usr/bin",
                                     "KORVAL_FAULT=jam@2",
                                     "KORVAL_FAULTS=jam@2",
                                     "KORVAL_PACNIG=30ppm",
                                     "KORVAL_WHATEVER=1",
                                     "KORVAL_DOCUMENTS=letter.pdf",
                                     "KORVAL_SIMD=scalar",
                                     "KORVALISH=1",
                                     "KORVAL_NOVALUE",
                                     nullptr};
  const std::vector<std::string> warnings = UnknownVariableWarnings(environment);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0], "[korval] the variable KORVAL_FAULTS is not one korval reads; it is ignored "
                         "(did you mean KORVAL_FAULT?)");
  EXPECT_EQ(warnings[1], "[korval] the variable KORVAL_PACNIG is not one korval reads; it is ignored "
                         "(did you mean KORVAL_PACING?)");
  EXPECT_EQ(warnings[2], "[korval] the variable KORVAL_WHATEVER is not one korval reads; it is ignored");
  EXPECT_EQ(warnings[3], "[korval] the variable KORVAL_NOVALUE is not one korval reads; it is ignored");
  EXPECT_TRUE(UnknownVariableWarnings(nullptr).empty());
}

}  // namespace
}  // namespace korval::sane
