// SPDX-License-Identifier: MIT
// Inputs the library only reads are taken as const: a host passes its
// const buffers and names without a cast.
#include <memory>
#include <type_traits>

#include <gtest/gtest.h>

#include <korval/korval.h>

namespace {

static_assert(std::is_invocable_v<decltype(&CoreImageData::WriteBuffer), CoreImageData&, const unsigned char*, KULONG,
                                  KULONG>);
static_assert(std::is_invocable_v<decltype(&CRing::Write), CRing&, const unsigned char*, KULONG>);
static_assert(std::is_invocable_v<decltype(&ImageDB::WriteCoreImageBuffer), ImageDB&, const unsigned char*, KULONG,
                                  KULONG>);
static_assert(std::is_invocable_v<decltype(&ImageDB::WriteRingBuffer), ImageDB&, unsigned char, const unsigned char*,
                                  KULONG>);
static_assert(std::is_invocable_v<decltype(&ImageDB::WriteScanImageData), ImageDB&, const unsigned char*, KULONG,
                                  KULONG, KULONG>);
static_assert(std::is_invocable_v<decltype(&ImageDB::AllocateScanImageData), ImageDB&, KULONG, KULONG, KULONG, KULONG,
                                  KULONG, KULONG, int, unsigned char, KULONG, const wchar_t*>);

TEST(ConstInputsTest, AnEmptyFolderNameNeedsNoWritableBuffer) {
  // The folder name of memory storage may be a string literal.
  auto db = std::make_unique<ImageDB>();  // half a megabyte: not on the stack
  ASSERT_EQ(db->Initialize(), 0u);
  EXPECT_EQ(db->AllocateScanImageData(4, 2, 8, 1, 0, 100, 0, 0, 1, L""), 0u);
  const unsigned char lines[8] = {};
  EXPECT_EQ(db->WriteScanImageData(lines, 0, 2, 4), 0u);
  db->CloseAllXferImageData();
}

}  // namespace
