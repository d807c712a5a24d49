// SPDX-License-Identifier: MIT
// The server's identity: libuuid's UUIDs in eSCL's form, a machine identity
// read or generated once and kept, and a device's UUID that is stable per
// machine and device and differs between them; the TXT record's links.
#include "server/server_identity.h"

#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace korval::server {
namespace {

using korval::testing::TempDir;
using korval::testing::WriteFileBytes;

void ExpectWellFormed(const std::string& id, char version) {
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t i = 0; i < id.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    EXPECT_TRUE(hyphen ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) && !std::isupper(id[i]))
        << id;
  }
  EXPECT_EQ(id[14], version) << id;
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
}

TEST(UuidTest, RandomUuidsAreWellFormedAndDistinct) {
  std::string a = RandomUuid(), b = RandomUuid();
  EXPECT_NE(a, b);
  ExpectWellFormed(a, '4');
  ExpectWellFormed(b, '4');
  ExpectWellFormed(NameUuid("KORVAL DS-1"), '5');
}

TEST(UuidTest, NameUuidIsStablePerName) {
  EXPECT_EQ(NameUuid("KORVAL DS-1"), NameUuid("KORVAL DS-1"));
  EXPECT_NE(NameUuid("KORVAL DS-1"), NameUuid("KORVAL DS-2"));
  EXPECT_EQ(NameUuid("x")[14], '5');
}

TEST(ServerIdentityTest, StablePerMachineAndDeviceAndDifferentBetweenThem) {
  const std::string machine_a = "0123456789abcdef0123456789abcdef";
  const std::string machine_b = "fedcba9876543210fedcba9876543210";
  const std::string device_1 = "KORVAL DS-1\n(built in)\n8090";
  const std::string device_2 = "KORVAL DS-1\n(built in)\n8091";
  EXPECT_EQ(IdentityOf(machine_a, device_1).uuid, IdentityOf(machine_a, device_1).uuid);
  std::set<std::string> uuids, serials;
  for (const std::string& machine : {machine_a, machine_b}) {
    for (const std::string& device : {device_1, device_2}) {
      ServerIdentity identity = IdentityOf(machine, device);
      ExpectWellFormed(identity.uuid, '5');
      EXPECT_EQ(identity.serial_number.size(), 12u);
      EXPECT_EQ(identity.serial_number.rfind("KV", 0), 0u);
      uuids.insert(identity.uuid);
      serials.insert(identity.serial_number);
    }
  }
  EXPECT_EQ(uuids.size(), 4u);
  EXPECT_EQ(serials.size(), 4u);
}

TEST(ServerIdentityTest, MachineIdentityIsReadOrGeneratedOnceAndKept) {
  TempDir dir;
  const std::string state = dir.File("state/korval/machine-id");
  struct Case {
    const char* content;  // of the machine-id file; nullptr: no such file
    bool read;            // the file's identity is taken
  };
  const Case cases[] = {{"0123456789ABCDEF0123456789abcdef\n", true},
                        {"00000000000000000000000000000000\n", false},  // not initialised
                        {"not an identity\n", false},
                        {"", false},
                        {nullptr, false}};
  std::string kept;
  for (const Case& c : cases) {
    const std::string file = dir.File("machine-id");
    std::remove(file.c_str());
    if (c.content != nullptr) {
      ASSERT_TRUE(WriteFileBytes(file, c.content));
    }
    std::string id, error;
    ASSERT_TRUE(MachineIdentity({dir.File("missing"), file}, state, &id, &error)) << error;
    if (c.read) {
      EXPECT_EQ(id, "0123456789abcdef0123456789abcdef");
      continue;
    }
    // Generated once, then the same on every later start.
    EXPECT_EQ(id.size(), 32u) << id;
    if (kept.empty()) kept = id;
    EXPECT_EQ(id, kept);
  }
  // A file where the state folder would go.
  ASSERT_TRUE(WriteFileBytes(dir.File("blocker"), "x"));
  std::string id, error;
  EXPECT_FALSE(MachineIdentity({}, dir.File("blocker/korval/machine-id"), &id, &error));
  EXPECT_NE(error.find("none can be kept in " + dir.File("blocker")), std::string::npos) << error;
}

TEST(ServerIdentityTest, LinksNameTheIconAndThePageOfTheAddressClientsUse) {
  struct Case {
    const char* address;
    const char* base;  // nullptr: HOSTNAME.local
  };
  for (const Case& c : {Case{"127.0.0.1", "http://127.0.0.1:8090"}, Case{"::1", "http://[::1]:8090"},
                        Case{"0.0.0.0", nullptr}, Case{"::", nullptr}}) {
    escl::TxtLinks links = LinksOf(c.address, 8090);
    std::string base = links.admin_url.substr(0, links.admin_url.size() - 1);
    if (c.base != nullptr) {
      EXPECT_EQ(base, c.base);
    } else {
      EXPECT_NE(base.find(".local:8090"), std::string::npos) << base;
    }
    EXPECT_EQ(links.admin_url, base + "/");
    EXPECT_EQ(links.representation, base + "/eSCL/icon.png");
  }
}

}  // namespace
}  // namespace korval::server
