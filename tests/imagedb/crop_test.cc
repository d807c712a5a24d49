// SPDX-License-Identifier: MIT
// The crop frame list: first in, first out, and access by index.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagedb/image_db_testing.h"

namespace korval::testing {
namespace {

// Fills records with bytes that identify them, so that the tests can follow single records through
// pushes, pops, replacements and deletions. The first byte is the tag times 32, which lets the
// list be read back as a row of small numbers. Tags must stay within 0 to 7: tag 7 ends at 7 * 32
// + 31 = 255, while tag 8 would wrap and look like tag 0. A stored failure or a cancel blocks the
// list, so the tests clear it before they inspect what is left.
UIP_CropData Frame(int tag) {
  UIP_CropData frame;
  for (int i = 0; i < 32; ++i) frame.Data[i] = static_cast<std::uint8_t>(tag * 32 + i);
  return frame;
}

// Compares raw bytes, so padding or a field outside Data would count as well.
bool Same(const UIP_CropData& a, const UIP_CropData& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The list's records, front first, read through GetCropData.
std::vector<int> Tags(ImageDB& db) {
  std::vector<int> tags;
  // A blocked database reports a size of -1, which ends this loop at once and looks like an empty
  // list. Clear the block before calling.
  for (int i = 0; i < db.GetCropDataSize(); ++i) {
    UIP_CropData frame{};
    EXPECT_EQ(db.GetCropData(i, &frame), 0u);
    tags.push_back(frame.Data[0] / 32);
  }
  return tags;
}

TEST(CropListTest, PopTakesTheFrontAndAnEmptyListGivesZeros) {
  auto db = NewImageDB();
  ASSERT_EQ(db->PushBackCropData(Frame(1)), 0u);
  ASSERT_EQ(db->PushBackCropData(Frame(2)), 0u);
  UIP_CropData out{};
  ASSERT_EQ(db->PopUpCropData(&out), 0u);
  EXPECT_TRUE(Same(out, Frame(1)));
  ASSERT_EQ(db->PopUpCropData(&out), 0u);
  EXPECT_TRUE(Same(out, Frame(2)));
  // Popping an empty list succeeds. The record still held frame 2, so the zeros must have been
  // written by this call.
  ASSERT_EQ(db->PopUpCropData(&out), 0u);
  EXPECT_TRUE(Same(out, UIP_CropData{}));
  EXPECT_EQ(db->GetCropDataSize(), 0);
}

TEST(CropListTest, ThirtyFramesFitAndTheThirtyFirstIsStoredAsAFailure) {
  auto db = NewImageDB();
  for (int i = 0; i < 30; ++i) ASSERT_EQ(db->PushBackCropData(Frame(i % 8)), 0u);
  // The refused push also stores its code, and that blocks the size query until the reset; the 30
  // frames remain.
  EXPECT_EQ(db->PushBackCropData(Frame(1)), IDB_ERR_CROP_INDEX);
  EXPECT_EQ(db->GetErrorMessage(), IDB_ERR_CROP_INDEX);
  EXPECT_EQ(db->GetCropDataSize(), -1);  // blocked
  db->ResetErrorMessage();
  EXPECT_EQ(db->GetCropDataSize(), 30);
}

TEST(CropListTest, SetAndDeleteByIndexKeepTheOrder) {
  auto db = NewImageDB();
  for (int tag : {1, 2, 3, 4}) ASSERT_EQ(db->PushBackCropData(Frame(tag)), 0u);
  ASSERT_EQ(db->DeleteCropData(1), 0u);
  EXPECT_EQ(Tags(*db), (std::vector<int>{1, 3, 4}));
  // The list goes from 1, 3, 4 to 1, 3, 7, and deleting index 0 then leaves 3, 7.
  ASSERT_EQ(db->SetCropData(2, Frame(7)), 0u);
  ASSERT_EQ(db->DeleteCropData(0), 0u);
  EXPECT_EQ(Tags(*db), (std::vector<int>{3, 7}));
  ASSERT_EQ(db->ResetCropData(), 0u);
  EXPECT_EQ(db->GetCropDataSize(), 0);
}

struct IndexCase {
  const char* name;
  int frames;  // in the list before the call
  int operation;  // 0 get, 1 set, 2 delete
  int index;
  // Expected both as the return value and as the stored failure.
  KULONG expected;
};

class CropIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(CropIndexTest, IndexOutsideTheList) {
  const IndexCase& c = GetParam();
  auto db = NewImageDB();
  for (int i = 0; i < c.frames; ++i) ASSERT_EQ(db->PushBackCropData(Frame(i)), 0u);
  // A failed get must leave this record as it is; set and delete don't receive it.
  UIP_CropData out = Frame(5);
  KULONG result = c.operation == 0   ? db->GetCropData(c.index, &out)
                  : c.operation == 1 ? db->SetCropData(c.index, Frame(6))
                                     : db->DeleteCropData(c.index);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(db->GetErrorMessage(), c.expected);
  EXPECT_TRUE(Same(out, Frame(5)));
  // Without this the size would read -1 after a stored failure.
  db->ResetErrorMessage();
  EXPECT_EQ(db->GetCropDataSize(), c.frames);
}

// An index equal to the count is already outside. Deleting from an empty list succeeds even with
// index 7, whereas getting index 0 from it fails.
INSTANTIATE_TEST_SUITE_P(Cases, CropIndexTest,
                         ::testing::Values(IndexCase{"GetNegative", 2, 0, -1, IDB_ERR_CROP_INDEX},
                                           IndexCase{"GetAtCount", 2, 0, 2, IDB_ERR_CROP_INDEX},
                                           IndexCase{"GetEmpty", 0, 0, 0, IDB_ERR_CROP_INDEX},
                                           IndexCase{"SetAtCount", 3, 1, 3, IDB_ERR_CROP_INDEX},
                                           IndexCase{"SetNegative", 3, 1, -5, IDB_ERR_CROP_INDEX},
                                           IndexCase{"DeleteBeyond", 2, 2, 5, IDB_ERR_CROP_INDEX},
                                           IndexCase{"DeleteNegative", 2, 2, -1, IDB_ERR_CROP_INDEX},
                                           IndexCase{"DeleteOnEmpty", 0, 2, 0, 0},
                                           IndexCase{"DeleteOnEmptyAnyIndex", 0, 2, 7, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CropListTest, BlockedOperationsLeaveOutputAndListAlone) {
  auto db = NewImageDB();
  ASSERT_EQ(db->PushBackCropData(Frame(1)), 0u);
  db->SetCancelFlag();
  UIP_CropData out = Frame(3);
  // A blocked pop leaves the output alone, unlike a pop from an empty list, which writes zeros.
  EXPECT_EQ(db->PopUpCropData(&out), IDB_ERR_BLOCKED);
  EXPECT_TRUE(Same(out, Frame(3)));
  EXPECT_EQ(db->PushBackCropData(Frame(2)), IDB_ERR_BLOCKED);
  EXPECT_EQ(db->ResetCropData(), IDB_ERR_BLOCKED);
  db->ResetCancelFlag();
  EXPECT_EQ(Tags(*db), (std::vector<int>{1}));
}

}  // namespace
}  // namespace korval::testing
