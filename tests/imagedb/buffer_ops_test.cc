// SPDX-License-Identifier: MIT
// The core image and ring operations of ImageDB: selection, forwarding and
// which failures block the database.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <cstring>
#include <functional>
#include <string>

#include "imagedb/image_db_testing.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

class BufferOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CallbackLog::Reset();
    ASSERT_EQ(db_->Initialize(), 0u);
    db_->SetMessageBoxProc(&CallbackLog::Proc);
  }
  std::unique_ptr<ImageDB> db_ = NewImageDB();
};

struct RingOperation {
  const char* name;
  std::function<KULONG(ImageDB&, unsigned char)> call;
};

TEST_F(BufferOpsTest, RingNumbersOtherThanOneAndTwoAreStoredAsBadSelector) {
  static unsigned char bytes[4] = {1, 2, 3, 4};
  static KULONG count;
  static int flag;
  const RingOperation operations[] = {
      {"ReadRingBuffer", [](ImageDB& db, unsigned char n) { return db.ReadRingBuffer(n, bytes, 1, &count); }},
      {"WriteRingBuffer", [](ImageDB& db, unsigned char n) { return db.WriteRingBuffer(n, bytes, 1); }},
      {"ResetRingBufferReadPoint", [](ImageDB& db, unsigned char n) { return db.ResetRingBufferReadPoint(n); }},
      {"ResetRingBufferWritePoint", [](ImageDB& db, unsigned char n) { return db.ResetRingBufferWritePoint(n); }},
      {"SetEndWriteBuffer", [](ImageDB& db, unsigned char n) { return db.SetEndWriteBuffer(n, 1); }},
      {"GetEndWriteBuffer", [](ImageDB& db, unsigned char n) { return db.GetEndWriteBuffer(n, &flag); }},
      {"GetStartWriteRingBuffer", [](ImageDB& db, unsigned char n) { return db.GetStartWriteRingBuffer(n, &flag); }},
      {"ResetRingBufferTimeOutRead", [](ImageDB& db, unsigned char n) { return db.ResetRingBufferTimeOutRead(n, 1); }},
      {"ResetRingBufferTimeOutWrite",
       [](ImageDB& db, unsigned char n) { return db.ResetRingBufferTimeOutWrite(n, 1); }},
      {"GetRingBufferSize", [](ImageDB& db, unsigned char n) { return db.GetRingBufferSize(n, &count); }},
  };
  for (const RingOperation& op : operations) {
    for (unsigned char number : {0, 3, 255}) {
      CallbackLog::Reset();
      EXPECT_EQ(op.call(*db_, number), IDB_ERR_BAD_SELECTOR) << op.name << " " << int{number};
      EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_BAD_SELECTOR) << op.name;
      EXPECT_EQ(CallbackLog::calls(), 1) << op.name;
      EXPECT_EQ(op.call(*db_, 1), IDB_ERR_BLOCKED) << op.name;
      db_->ResetErrorMessage();
    }
    ASSERT_EQ(db_->WriteRingBuffer(2, bytes, 1), 0u);  // so that a read finds a byte
    EXPECT_EQ(op.call(*db_, 2), 0u) << op.name;
  }
}

TEST_F(BufferOpsTest, RingOperationsForwardToTheSelectedRing) {
  unsigned char data[5] = {10, 20, 30, 40, 50};
  int started = -1;
  ASSERT_EQ(db_->GetStartWriteRingBuffer(2, &started), 0u);
  EXPECT_EQ(started, 0);
  ASSERT_EQ(db_->WriteRingBuffer(2, data, 5), 0u);
  ASSERT_EQ(db_->GetStartWriteRingBuffer(2, &started), 0u);
  EXPECT_EQ(started, 1);
  ASSERT_EQ(db_->GetStartWriteRingBuffer(1, &started), 0u);
  EXPECT_EQ(started, 0);

  // End of data: the reader gets what is left.
  ASSERT_EQ(db_->SetEndWriteBuffer(2, 1), 0u);
  int end = 0;
  ASSERT_EQ(db_->GetEndWriteBuffer(2, &end), 0u);
  EXPECT_EQ(end, 1);
  unsigned char out[8] = {};
  KULONG delivered = 0;
  ASSERT_EQ(db_->ReadRingBuffer(2, out, 8, &delivered), 0u);
  EXPECT_EQ(delivered, 5u);
  EXPECT_EQ(std::memcmp(out, data, 5), 0);

  // Putting the read point back reads the same bytes again.
  ASSERT_EQ(db_->ResetRingBufferReadPoint(2), 0u);
  std::memset(out, 0, sizeof out);
  ASSERT_EQ(db_->ReadRingBuffer(2, out, 5, nullptr), 0u);
  EXPECT_EQ(std::memcmp(out, data, 5), 0);
  EXPECT_EQ(db_->GetRingBufferSize(2, nullptr), 0u);
  EXPECT_EQ(db_->IsBlockOut(), 0);
}

TEST_F(BufferOpsTest, RingReadTimeOutIsStoredAndReported) {
  FakeClockEnv clock;
  platform::ScopedEnv env(&clock);
  unsigned char out[4];
  EXPECT_EQ(db_->ReadRingBuffer(1, out, 4, nullptr), IDB_ERR_RING_READ_TIMEOUT);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_RING_READ_TIMEOUT);
  EXPECT_EQ(CallbackLog::last_code(), IDB_ERR_RING_READ_TIMEOUT);
  EXPECT_GE(clock.slept(), 180000u);
}

TEST_F(BufferOpsTest, CoreReadTimeOutIsStoredAndBlocksEverything) {
  FakeClockEnv clock;
  platform::ScopedEnv env(&clock);
  CORE_IMAGE_PROPERTY property{300, 300, 10, 1, 0, 0, 1, 8};
  ASSERT_EQ(db_->SetCoreImageProperty(property), 0u);
  unsigned char out[10];
  EXPECT_EQ(db_->ReadCoreImageBuffer(out, 0, 10), IDB_ERR_CORE_TIMEOUT);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_CORE_TIMEOUT);
  EXPECT_EQ(CallbackLog::calls(), 1);
  EXPECT_EQ(db_->ReadCoreImageBuffer(out, 0, 1), IDB_ERR_BLOCKED);
  db_->ResetErrorMessage();
  unsigned char byte = 1;
  ASSERT_EQ(db_->WriteCoreImageBuffer(&byte, 0, 1), 0u);
  EXPECT_EQ(db_->ReadCoreImageBuffer(out, 0, 1), 0u);
}

TEST_F(BufferOpsTest, TheCurrentNumberSelectsTheCoreImage) {
  CORE_IMAGE_PROPERTY one{100, 100, 2, 1, 0, 0, 1, 8};
  CORE_IMAGE_PROPERTY two{200, 200, 3, 1, 0, 0, 1, 8};
  ASSERT_EQ(db_->SetCoreImageProperty(one), 0u);
  ASSERT_EQ(db_->SetCurrentCoreImageData(2), 0u);
  unsigned char number = 0;
  ASSERT_EQ(db_->GetCurrentCoreImageData(&number), 0u);
  EXPECT_EQ(number, 2);
  ASSERT_EQ(db_->SetCoreImageProperty(two), 0u);
  unsigned char pixels[3] = {7, 8, 9};
  ASSERT_EQ(db_->WriteCoreImageBuffer(pixels, 0, 3), 0u);
  EXPECT_EQ(db_->CheckCoreImageBuffer(), 0);

  ASSERT_EQ(db_->SetCurrentCoreImageData(1), 0u);
  CORE_IMAGE_PROPERTY seen{};
  ASSERT_EQ(db_->GetCoreImageProperty(&seen), 0u);
  EXPECT_EQ(seen.Width, 2u);
  EXPECT_EQ(db_->CheckCoreImageBuffer(), 1);
  ASSERT_EQ(db_->ZeroSetCoreImageBuffer(), 0u);

  for (unsigned char bad : {0, 3, 255}) {
    EXPECT_EQ(db_->SetCurrentCoreImageData(bad), IDB_ERR_BAD_SELECTOR);
    EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_BAD_SELECTOR);
    db_->ResetErrorMessage();
    ASSERT_EQ(db_->GetCurrentCoreImageData(&number), 0u);
    EXPECT_EQ(number, 1);
  }
}

TEST_F(BufferOpsTest, LoadFailuresAreReturnedOnlyAndSaveFailuresStored) {
  TempDir dir;
  std::wstring missing = Wide(dir.File("missing.tif"));
  EXPECT_EQ(db_->LoadCoreImageData(missing.c_str()), IDB_ERR_CORE_FILE_MISSING);
  EXPECT_EQ(db_->IsBlockOut(), 0);
  EXPECT_EQ(db_->ZeroSetCoreImageBuffer(), IDB_ERR_CORE_RANGE);  // no buffer: returned only
  EXPECT_EQ(db_->IsBlockOut(), 0);

  CORE_IMAGE_PROPERTY property{300, 300, 4, 4, 0, 0, 1, 8};
  ASSERT_EQ(db_->SetCoreImageProperty(property), 0u);
  std::wstring target = Wide(dir.File("image.tif"));
  EXPECT_EQ(db_->SaveCoreImageData(target.c_str()), IDB_ERR_CORE_SAVE);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_CORE_SAVE);
  db_->ResetErrorMessage();

  // A complete image goes there and back.
  unsigned char pixels[16];
  for (int i = 0; i < 16; ++i) pixels[i] = static_cast<unsigned char>(i * 16);
  ASSERT_EQ(db_->WriteCoreImageBuffer(pixels, 0, 16), 0u);
  ASSERT_EQ(db_->SaveCoreImageData(target.c_str()), 0u);
  ASSERT_EQ(db_->SetCurrentCoreImageData(2), 0u);
  ASSERT_EQ(db_->LoadCoreImageData(target.c_str()), 0u);
  EXPECT_EQ(db_->CheckCoreImageBuffer(), 0);
  unsigned char copy[16] = {};
  ASSERT_EQ(db_->ReadCoreImageBuffer(copy, 0, 16), 0u);
  EXPECT_EQ(std::memcmp(copy, pixels, 16), 0);
}

}  // namespace
}  // namespace korval::testing
