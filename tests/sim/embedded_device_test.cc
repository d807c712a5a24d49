// SPDX-License-Identifier: MIT
// The built-in example device written out for the loader: in a private
// temporary folder, or in memory, where it leaves no folder behind and
// lives as long as its owner.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sim/embedded_device.h"
#include "sim/sim_device.h"

namespace korval::sim {
namespace {

namespace fs = std::filesystem;

struct PlacementCase {
  const char* name;
  EmbeddedDevice::Placement placement;
  bool uses_folder;  // a folder in TMPDIR while the device lives
};

class EmbeddedDeviceTest : public ::testing::TestWithParam<PlacementCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korval-embedded-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmp_ = pattern;
    const char* old = std::getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    if (had_tmpdir_) old_tmpdir_ = old;
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code ignored;
    fs::remove_all(tmp_, ignored);
  }
  std::size_t EntriesInTmp() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()));
  }

  std::string tmp_;
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST_P(EmbeddedDeviceTest, LoadsAndLeavesNothingOnceGone) {
  std::string path;
  {
    EmbeddedDevice embedded(GetParam().placement);
    std::string error;
    ASSERT_TRUE(embedded.Materialise(&path, &error)) << error;
    EXPECT_EQ(EntriesInTmp(), GetParam().uses_folder ? 1u : 0u);
    DeviceInfo device;
    ASSERT_TRUE(LoadDevice(path, &device, &error)) << error;
    EXPECT_EQ(device.product, "KORVAL DS-1");
    if (!GetParam().uses_folder) {
      // Asked again, the same file in memory.
      std::string again;
      ASSERT_TRUE(embedded.Materialise(&again, &error)) << error;
      EXPECT_EQ(again, path);
    }
  }
  EXPECT_EQ(EntriesInTmp(), 0u);
  EXPECT_NE(access(path.c_str(), R_OK), 0) << path << " is still there";
}

INSTANTIATE_TEST_SUITE_P(
    Placements, EmbeddedDeviceTest,
    ::testing::Values(PlacementCase{"TemporaryFolder", EmbeddedDevice::Placement::kTemporaryFolder, true},
                      PlacementCase{"Memory", EmbeddedDevice::Placement::kMemory, false}),
    [](const ::testing::TestParamInfo<PlacementCase>& i) { return i.param.name; });

}  // namespace
}  // namespace korval::sim
