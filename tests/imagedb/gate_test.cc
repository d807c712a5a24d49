// SPDX-License-Identifier: MIT
// The shared failure state: first failure wins, cancel, the resets, the
// callback, and the gate in front of every operation.
#include <gtest/gtest.h>

#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <functional>
#include <string>
#include <vector>

#include "imagedb/image_db_testing.h"
#include "support/fake_env.h"

namespace korval::testing {
namespace {

// GoogleTest builds a new fixture for each test, so a block left by one test cannot reach the
// next. The callback counters are static and would carry over, which is why SetUp clears them.
class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CallbackLog::Reset();
    ASSERT_EQ(db_->Initialize(), 0u);
  }
  std::unique_ptr<ImageDB> db_ = NewImageDB();
};

// The second code is dropped entirely: it neither replaces the stored one nor causes another
// callback. A caller therefore sees the failure that began the trouble and not one that followed
// from it.
TEST_F(GateTest, FirstFailureWinsAndIsReportedOnce) {
  db_->SetMessageBoxProc(&CallbackLog::Proc);
  db_->SetErrorMessage(IDB_ERR_CORE_TIMEOUT);
  db_->SetErrorMessage(IDB_ERR_RING_SIZE);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_CORE_TIMEOUT);
  EXPECT_EQ(db_->IsBlockOut(), 1);
  EXPECT_EQ(CallbackLog::calls(), 1);
  EXPECT_EQ(CallbackLog::last_code(), IDB_ERR_CORE_TIMEOUT);
}

// A cancel shuts the gate without a code. GetErrorMessage stays 0 while IsBlockOut is 1, so a zero
// code alone does not mean that the database is open. The later failure is neither stored nor
// reported.
TEST_F(GateTest, CancelBlocksWithoutCallbackAndKeepsLaterFailuresOut) {
  db_->SetMessageBoxProc(&CallbackLog::Proc);
  db_->SetCancelFlag();
  db_->SetErrorMessage(IDB_ERR_CORE_TIMEOUT);
  EXPECT_EQ(db_->GetCancelFlag(), 1);
  EXPECT_EQ(db_->GetErrorMessage(), 0u);
  EXPECT_EQ(db_->IsBlockOut(), 1);
  EXPECT_EQ(CallbackLog::calls(), 0);
}

// The rule of the test above, the other way round: whichever block comes first stays, and the
// cancel flag is not even raised on top of a stored failure.
TEST_F(GateTest, CancelAfterAStoredFailureChangesNothing) {
  db_->SetErrorMessage(IDB_ERR_CORE_TIMEOUT);
  db_->SetCancelFlag();
  EXPECT_EQ(db_->GetCancelFlag(), 0);
  EXPECT_EQ(db_->GetErrorMessage(), IDB_ERR_CORE_TIMEOUT);
}

// Null does not remove the callback. The failure stored afterwards still reaches the log, so a
// host cannot switch reporting off this way.
TEST_F(GateTest, NullCallbackKeepsThePreviousOne) {
  db_->SetMessageBoxProc(&CallbackLog::Proc);
  db_->SetMessageBoxProc(nullptr);
  db_->SetErrorMessage(IDB_ERR_CROP_INDEX);
  EXPECT_EQ(CallbackLog::calls(), 1);
}

// The callback runs with no lock of the library held, so it may call in.
ImageDB* g_reentrant_db = nullptr;
std::atomic<KULONG> g_seen_inside{0};
// The callback is a plain function pointer without a context argument, so the database and the
// code seen inside have to travel through globals. It makes one reading and one writing call, and
// a lock held across the callback could hang in either.
int ReentrantProc(KULONG) {
  g_seen_inside.store(g_reentrant_db->GetErrorMessage());
  g_reentrant_db->SetTotalPage(7);
  return 0;
}

TEST_F(GateTest, CallbackMayCallBackIntoTheLibrary) {
  // Must be set before SetErrorMessage below, which runs the callback that dereferences it.
  g_reentrant_db = db_.get();
  db_->SetMessageBoxProc(&ReentrantProc);
  db_->SetErrorMessage(IDB_ERR_NO_IMAGE);
  // The code could already be read inside the callback, so it is stored before the callback runs
  // and not after.
  EXPECT_EQ(g_seen_inside.load(), IDB_ERR_NO_IMAGE);
  IDB_PAGE_INFO pages{};
  db_->GetPageInfo(&pages);
  // The 7 was written from inside the callback, which shows that the nested call took effect and
  // was not just tolerated.
  EXPECT_EQ(pages.TotalPage, 7);
}

// Zero is handled like any other code as far as the callback and the buffers go, but a stored 0
// reads as no failure. The gate and the buffers can therefore disagree: gated calls get through
// while the ring buffer refuses.
TEST_F(GateTest, StoringZeroMarksTheBuffersButLeavesTheGateOpen) {
  db_->SetMessageBoxProc(&CallbackLog::Proc);
  db_->SetErrorMessage(0);
  EXPECT_EQ(CallbackLog::calls(), 1);
  EXPECT_EQ(CallbackLog::last_code(), 0u);
  EXPECT_EQ(db_->IsBlockOut(), 0);
  // An empty crop list counts 0. A shut gate would give -1, so this confirms that the gate is
  // open.
  EXPECT_EQ(db_->GetCropDataSize(), 0);
  unsigned char byte = 1;
  // The refusal comes from the mark on the ring buffer itself, since IsBlockOut has just returned
  // 0.
  EXPECT_EQ(db_->WriteRingBuffer(1, &byte, 1), IDB_ERR_BLOCKED);
}

// The two flags span all four pairs of block and reset. Either reset has to lift either block, so
// the crossed pairs matter as much as the matching ones.
struct ResetCase {
  const char* name;
  bool cancel;  // block by cancel, else by a stored failure
  bool reset_cancel;  // ResetCancelFlag, else ResetErrorMessage
};

// `clock_` is declared before `env_` because `env_` keeps its address: members are built in this
// order and destroyed in reverse, so the environment is withdrawn while the clock still exists.
// Both are in place before SetUp runs, so Initialize already works under the fake clock.
class GateResetTest : public GateTest, public ::testing::WithParamInterface<ResetCase> {
 protected:
  FakeClockEnv clock_;
  platform::ScopedEnv env_{&clock_};
};

TEST_P(GateResetTest, EitherResetOpensTheGateAndTheBuffers) {
  const ResetCase& c = GetParam();
  CORE_IMAGE_PROPERTY property{300, 300, 4, 2, 0, 0, 1, 8};
  ASSERT_EQ(db_->SetCoreImageProperty(property), 0u);
  // Known contents, written before the block, so that the read after the reset can tell whether
  // the image survived it.
  unsigned char pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(db_->WriteCoreImageBuffer(pixels, 0, 8), 0u);
  // The end-of-write flag of ring 2 and thread flag 3 are raised before the block. They are what
  // tells the two resets apart at the end of the test.
  ASSERT_EQ(db_->SetEndWriteBuffer(2, 1), 0u);
  ASSERT_EQ(db_->SetThreadFlag(3, 1), 0u);

  if (c.cancel) {
    db_->SetCancelFlag();
  } else {
    db_->SetErrorMessage(IDB_ERR_CORE_TIMEOUT);
  }
  // Without a real block here, the checks after the reset would pass without proving anything.
  ASSERT_EQ(db_->IsBlockOut(), 1);
  if (c.reset_cancel) {
    db_->ResetCancelFlag();
  } else {
    db_->ResetErrorMessage();
  }

  EXPECT_EQ(db_->IsBlockOut(), 0);
  EXPECT_EQ(db_->GetCancelFlag(), 0);
  EXPECT_EQ(db_->GetErrorMessage(), 0u);
  unsigned char copy[8] = {};
  // The last byte still holds 8, so a reset opens the core image buffer without emptying it.
  EXPECT_EQ(db_->ReadCoreImageBuffer(copy, 0, 8), 0u);
  EXPECT_EQ(copy[7], 8);
  // Opening the gate is not enough for this call: the block also marked the ring buffers, and the
  // reset has to take that mark away.
  EXPECT_EQ(db_->WriteRingBuffer(1, pixels, 8), 0u);
  // Only ResetCancelFlag clears the end-of-write flags and thread flags.
  int end = -1;
  ASSERT_EQ(db_->GetEndWriteBuffer(2, &end), 0u);
  // After ResetErrorMessage the flag keeps the 1 set above. After ResetCancelFlag it is 0,
  // whichever kind of block came before.
  EXPECT_EQ(end, c.reset_cancel ? 0 : 1);
  // The wait returns 0 when no thread flag is up. Flag 3 survives ResetErrorMessage, so the result
  // is then not 0.
  EXPECT_EQ(db_->WaitThreadFlag(0) == 0, c.reset_cancel);
}

INSTANTIATE_TEST_SUITE_P(Cases, GateResetTest,
                         ::testing::Values(ResetCase{"ErrorThenResetError", false, false},
                                           ResetCase{"ErrorThenResetCancel", false, true},
                                           ResetCase{"CancelThenResetError", true, false},
                                           ResetCase{"CancelThenResetCancel", true, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Every gated operation with a result code, called with valid arguments.
struct GatedOperation {
  const char* name;
  std::function<KULONG(ImageDB&)> call;
};

// The arguments are static locals, so the lambdas can use them without capturing and they outlive
// the returned vector. They are shared between operations, which does no harm while every call is
// refused. A new gated operation that returns a result code belongs in this list. Those that
// return nothing or a plain int are checked separately in the tests.
std::vector<GatedOperation> GatedOperations() {
  static CORE_IMAGE_PROPERTY property{};
  static unsigned char bytes[16];
  static KULONG count;
  static int flag;
  static unsigned char number;
  static PROCESS_LINE_INFO line{1, 2};
  static PROGRESS_INFO progress;
  static UIP_CropData frame;
  static std::uint32_t value;
  static XFER_IMAGE_PROPERTY xfer;
  static wchar_t name[32];
  static unsigned short type;
  static void* handle;
  // The folder is not expected to exist, so an operation that slipped past the gate would report a
  // file error and not IDB_ERR_BLOCKED.
  static const wchar_t kFile[] = L"/nonexistent-korval/a.tif";
  // An array and not a pointer to a literal, because AllocateScanImageData takes its folder as
  // writable text.
  static wchar_t kFolder[] = L"/tmp";
  return {
      {"GetCoreImageProperty", [](ImageDB& db) { return db.GetCoreImageProperty(&property); }},
      {"SetCoreImageProperty", [](ImageDB& db) { return db.SetCoreImageProperty(property); }},
      {"ReadCoreImageBuffer", [](ImageDB& db) { return db.ReadCoreImageBuffer(bytes, 0, 1); }},
      {"WriteCoreImageBuffer", [](ImageDB& db) { return db.WriteCoreImageBuffer(bytes, 0, 1); }},
      {"SaveCoreImageData", [](ImageDB& db) { return db.SaveCoreImageData(kFile); }},
      {"LoadCoreImageData", [](ImageDB& db) { return db.LoadCoreImageData(kFile); }},
      {"ZeroSetCoreImageBuffer", [](ImageDB& db) { return db.ZeroSetCoreImageBuffer(); }},
      {"GetCurrentCoreImageData", [](ImageDB& db) { return db.GetCurrentCoreImageData(&number); }},
      {"SetCurrentCoreImageData", [](ImageDB& db) { return db.SetCurrentCoreImageData(2); }},
      {"ReadRingBuffer", [](ImageDB& db) { return db.ReadRingBuffer(1, bytes, 1, &count); }},
      {"WriteRingBuffer", [](ImageDB& db) { return db.WriteRingBuffer(1, bytes, 1); }},
      {"ResetRingBufferReadPoint", [](ImageDB& db) { return db.ResetRingBufferReadPoint(1); }},
      {"ResetRingBufferWritePoint", [](ImageDB& db) { return db.ResetRingBufferWritePoint(1); }},
      {"SetEndWriteBuffer", [](ImageDB& db) { return db.SetEndWriteBuffer(1, 1); }},
      {"GetEndWriteBuffer", [](ImageDB& db) { return db.GetEndWriteBuffer(1, &flag); }},
      {"GetStartWriteRingBuffer", [](ImageDB& db) { return db.GetStartWriteRingBuffer(1, &flag); }},
      {"ResetRingBufferTimeOutRead", [](ImageDB& db) { return db.ResetRingBufferTimeOutRead(1, 1); }},
      {"ResetRingBufferTimeOutWrite", [](ImageDB& db) { return db.ResetRingBufferTimeOutWrite(1, 1); }},
      {"GetRingBufferSize", [](ImageDB& db) { return db.GetRingBufferSize(1, &count); }},
      {"AllocateScanImageData",
       [](ImageDB& db) { return db.AllocateScanImageData(4, 4, 8, 1, 0, 300, 0, 1, 1, kFolder); }},
      {"GetScanImageDataAllocType", [](ImageDB& db) { return db.GetScanImageDataAllocType(&number); }},
      {"WriteScanImageData", [](ImageDB& db) { return db.WriteScanImageData(bytes, 0, 1, 4); }},
      {"SetScanImageDataSaveFileName", [](ImageDB& db) { return db.SetScanImageDataSaveFileName(L"x"); }},
      {"SetScanImageDataDocumentType", [](ImageDB& db) { return db.SetScanImageDataDocumentType(3); }},
      {"SetEnableReadXferData", [](ImageDB& db) { return db.SetEnableReadXferData(); }},
      {"SetXferImageToDataQueue", [](ImageDB& db) { return db.SetXferImageToDataQueue(nullptr); }},
      {"SetXferImageFromDataQueue", [](ImageDB& db) { return db.SetXferImageFromDataQueue(); }},
      {"IsEnableGetXferProperty", [](ImageDB& db) { return db.IsEnableGetXferProperty(&flag); }},
      {"GetXferImageProperty", [](ImageDB& db) { return db.GetXferImageProperty(&xfer); }},
      {"IsEnableReadXferData", [](ImageDB& db) { return db.IsEnableReadXferData(&flag); }},
      {"ReadXferImageData", [](ImageDB& db) { return db.ReadXferImageData(bytes, 0, 1, 4); }},
      {"GetXferImageDataSaveFileName", [](ImageDB& db) { return db.GetXferImageDataSaveFileName(name, 32); }},
      {"GetXferImageDataDocumentType", [](ImageDB& db) { return db.GetXferImageDataDocumentType(&type); }},
      {"GetXferImageDataDIBHandle", [](ImageDB& db) { return db.GetXferImageDataDIBHandle(&handle); }},
      {"SaveXferImageData", [](ImageDB& db) { return db.SaveXferImageData(L"/tmp/korval-never.bmp"); }},
      {"CloseXferImageData", [](ImageDB& db) { return db.CloseXferImageData(); }},
      {"GetImageStat", [](ImageDB& db) { return db.GetImageStat(9, &value, 4, 0); }},
      {"SetImageStat", [](ImageDB& db) { return db.SetImageStat(9, &value, 4, 0); }},
      {"ResetImageStat", [](ImageDB& db) { return db.ResetImageStat(9, 0); }},
      {"GetScanStat", [](ImageDB& db) { return db.GetScanStat(8, &value, 4); }},
      {"SetScanStat", [](ImageDB& db) { return db.SetScanStat(8, &value, 4); }},
      {"SetProcessedLineInfo", [](ImageDB& db) { return db.SetProcessedLineInfo(line); }},
      {"ResetProcessedLineInfo", [](ImageDB& db) { return db.ResetProcessedLineInfo(); }},
      {"SetXferLineInfo", [](ImageDB& db) { return db.SetXferLineInfo(line); }},
      {"GetXferLineInfo", [](ImageDB& db) { return db.GetXferLineInfo(&line); }},
      {"ResetXferLineInfo", [](ImageDB& db) { return db.ResetXferLineInfo(); }},
      {"GetProgressInfo", [](ImageDB& db) { return db.GetProgressInfo(&progress); }},
      {"PushBackCropData", [](ImageDB& db) { return db.PushBackCropData(frame); }},
      {"PopUpCropData", [](ImageDB& db) { return db.PopUpCropData(&frame); }},
      {"GetCropData", [](ImageDB& db) { return db.GetCropData(0, &frame); }},
      {"SetCropData", [](ImageDB& db) { return db.SetCropData(0, frame); }},
      {"DeleteCropData", [](ImageDB& db) { return db.DeleteCropData(0); }},
      {"ResetCropData", [](ImageDB& db) { return db.ResetCropData(); }},
  };
}

TEST_F(GateTest, EveryGatedOperationIsBlockedWithoutStoringAnything) {
  db_->SetMessageBoxProc(&CallbackLog::Proc);
  // Both ways of shutting the gate are tried, as they differ in what they store: a cancel leaves
  // code 0, a failure leaves its own code.
  for (bool by_cancel : {true, false}) {
    // The pass before this one ends with a failing query, so the database is initialised again to
    // begin from a clear state.
    ASSERT_EQ(db_->Initialize(), 0u);
    db_->SetMessageBoxProc(&CallbackLog::Proc);
    // The counters are cleared just before the block, so the callback for the failure itself is
    // counted. The expected total is then 1 in the error pass and 0 in the cancel pass.
    CallbackLog::Reset();
    if (by_cancel) {
      db_->SetCancelFlag();
    } else {
      db_->SetErrorMessage(IDB_ERR_CORE_TIMEOUT);
    }
    for (const GatedOperation& op : GatedOperations()) {
      EXPECT_EQ(op.call(*db_), IDB_ERR_BLOCKED) << op.name << (by_cancel ? " (cancel)" : " (error)");
    }
    // IDB_ERR_BLOCKED is returned but not stored. After the whole list the code is still the one
    // that shut the gate.
    EXPECT_EQ(db_->GetErrorMessage(), by_cancel ? 0u : IDB_ERR_CORE_TIMEOUT);
    EXPECT_EQ(CallbackLog::calls(), by_cancel ? 0 : 1);
    // This call returns an int in which 0 and 1 already mean complete and incomplete, so the block
    // arrives as the result code cast to int.
    EXPECT_EQ(db_->CheckCoreImageBuffer(), static_cast<int>(IDB_ERR_BLOCKED));
    // The count has no room for a result code. It uses -1 for blocked, since 0 is a valid size.
    EXPECT_EQ(db_->GetCropDataSize(), -1);
    // Nothing passed the gate: the scan image was not created.
    db_->ResetCancelFlag();
    // Starts at a value the call does not give, so an output left unwritten would fail the check.
    int valid = -1;
    EXPECT_EQ(db_->IsEnableGetXferProperty(&valid), 0u);
    EXPECT_EQ(valid, 0);
    unsigned char kind = 0;
    // Another result would mean that AllocateScanImageData had got through and left a scan image
    // behind.
    EXPECT_EQ(db_->GetScanImageDataAllocType(&kind), IDB_ERR_NO_IMAGE);
  }
}

// These operations return nothing, so a refusal can be seen only in what they leave unchanged. The
// state of the core image serves as the witness: 0 from CheckCoreImageBuffer means complete, 1
// means incomplete.
TEST_F(GateTest, WritePointOperationsDoNothingWhileBlocked) {
  CORE_IMAGE_PROPERTY property{300, 300, 4, 1, 0, 0, 1, 8};
  ASSERT_EQ(db_->SetCoreImageProperty(property), 0u);
  // Makes the image complete without a byte being written, which gives the blocked reset something
  // to spoil.
  db_->SetCoreImageWritePoint();
  ASSERT_EQ(db_->CheckCoreImageBuffer(), 0);
  db_->SetCancelFlag();
  db_->ResetCoreImageWritePoint();
  db_->ResetCancelFlag();
  EXPECT_EQ(db_->CheckCoreImageBuffer(), 0);  // still complete
  // The same call with the gate open does take effect. This proves that the earlier one was held
  // back by the gate and was not simply without effect.
  db_->ResetCoreImageWritePoint();
  EXPECT_EQ(db_->CheckCoreImageBuffer(), 1);
}

// Null output, source and record pointers, each refused right after the
// gate without blocking the database.
struct NullCase {
  const char* name;
  std::function<KULONG(ImageDB&)> call;
  // Usually IDB_ERR_NULL_ARGUMENT, but the two save operations answer a null path with their own
  // save codes.
  KULONG expected;
};

TEST_F(GateTest, NullPointersAreRefusedWithoutBeingStored) {
  // No image has been allocated or loaded. The rows for scan and transfer images therefore also
  // show that the pointer is tested before the image is looked for, as otherwise they would report
  // IDB_ERR_NO_IMAGE.
  const NullCase cases[] = {
      {"GetCoreImageProperty", [](ImageDB& db) { return db.GetCoreImageProperty(nullptr); }, IDB_ERR_NULL_ARGUMENT},
      {"ReadCoreImageBuffer", [](ImageDB& db) { return db.ReadCoreImageBuffer(nullptr, 0, 1); }, IDB_ERR_NULL_ARGUMENT},
      {"WriteCoreImageBuffer", [](ImageDB& db) { return db.WriteCoreImageBuffer(nullptr, 0, 1); },
       IDB_ERR_NULL_ARGUMENT},
      {"SaveCoreImageData", [](ImageDB& db) { return db.SaveCoreImageData(nullptr); }, IDB_ERR_CORE_SAVE},
      {"GetCurrentCoreImageData", [](ImageDB& db) { return db.GetCurrentCoreImageData(nullptr); },
       IDB_ERR_NULL_ARGUMENT},
      {"ReadRingBuffer", [](ImageDB& db) { return db.ReadRingBuffer(1, nullptr, 1, nullptr); }, IDB_ERR_NULL_ARGUMENT},
      {"WriteRingBuffer", [](ImageDB& db) { return db.WriteRingBuffer(1, nullptr, 1); }, IDB_ERR_NULL_ARGUMENT},
      // Tested before the ring number.
      {"GetEndWriteBuffer", [](ImageDB& db) { return db.GetEndWriteBuffer(5, nullptr); }, IDB_ERR_NULL_ARGUMENT},
      {"GetStartWriteRingBuffer", [](ImageDB& db) { return db.GetStartWriteRingBuffer(0, nullptr); },
       IDB_ERR_NULL_ARGUMENT},
      {"GetXferLineInfo", [](ImageDB& db) { return db.GetXferLineInfo(nullptr); }, IDB_ERR_NULL_ARGUMENT},
      {"GetProgressInfo", [](ImageDB& db) { return db.GetProgressInfo(nullptr); }, IDB_ERR_NULL_ARGUMENT},
      {"GetScanStat", [](ImageDB& db) { return db.GetScanStat(6, nullptr, 12); }, IDB_ERR_NULL_ARGUMENT},
      {"SetScanStat", [](ImageDB& db) { return db.SetScanStat(8, nullptr, 4); }, IDB_ERR_NULL_ARGUMENT},
      {"PopUpCropData", [](ImageDB& db) { return db.PopUpCropData(nullptr); }, IDB_ERR_NULL_ARGUMENT},
      {"GetCropData", [](ImageDB& db) { return db.GetCropData(0, nullptr); }, IDB_ERR_NULL_ARGUMENT},
      {"GetScanImageDataAllocType", [](ImageDB& db) { return db.GetScanImageDataAllocType(nullptr); },
       IDB_ERR_NULL_ARGUMENT},
      {"WriteScanImageData", [](ImageDB& db) { return db.WriteScanImageData(nullptr, 0, 1, 4); },
       IDB_ERR_NULL_ARGUMENT},
      {"SetScanImageDataSaveFileName", [](ImageDB& db) { return db.SetScanImageDataSaveFileName(nullptr); },
       IDB_ERR_NULL_ARGUMENT},
      {"IsEnableGetXferProperty", [](ImageDB& db) { return db.IsEnableGetXferProperty(nullptr); },
       IDB_ERR_NULL_ARGUMENT},
      {"IsEnableReadXferData", [](ImageDB& db) { return db.IsEnableReadXferData(nullptr); }, IDB_ERR_NULL_ARGUMENT},
      {"ReadXferImageData", [](ImageDB& db) { return db.ReadXferImageData(nullptr, 0, 1, 4); },
       IDB_ERR_NULL_ARGUMENT},
      {"GetXferImageDataSaveFileName", [](ImageDB& db) { return db.GetXferImageDataSaveFileName(nullptr, 8); },
       IDB_ERR_NULL_ARGUMENT},
      {"GetXferImageDataDocumentType", [](ImageDB& db) { return db.GetXferImageDataDocumentType(nullptr); },
       IDB_ERR_NULL_ARGUMENT},
      {"GetXferImageDataDIBHandle", [](ImageDB& db) { return db.GetXferImageDataDIBHandle(nullptr); },
       IDB_ERR_NULL_ARGUMENT},
      {"SaveXferImageData", [](ImageDB& db) { return db.SaveXferImageData(nullptr); }, IDB_ERR_XFER_SAVE},
  };
  // All rows share one database. If one of them stored its failure, the rows after it would get
  // IDB_ERR_BLOCKED, so the gate is checked after each row to name the one at fault.
  for (const NullCase& c : cases) {
    EXPECT_EQ(c.call(*db_), c.expected) << c.name;
    EXPECT_EQ(db_->IsBlockOut(), 0) << c.name;
  }
}

}  // namespace
}  // namespace korval::testing
