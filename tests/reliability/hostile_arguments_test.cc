// SPDX-License-Identifier: MIT
// Hostile arguments: the nastiest values a host can pass to the exported
// operations (offsets and counts that overflow 32 bits, sizes of zero or
// of 2^32 - 1, negative counts and indices, selectors that name nothing,
// null pointers, names that are no paths), each with its result code.
// Every case runs on a fresh, initialised ImageDB or ParamDB, and the
// object must still work afterwards.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <korval/core_image_data.h>
#include <korval/crop_data.h>
#include <korval/image_db.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>
#include <korval/ring.h>

#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

// Two tables of cases drive two parameterised tests, one on ImageDB and one on ParamDB. A case has
// an optional setup that brings the object into the needed state, a single call, and the code that
// call must return. The setups build on each other: ScanImage opens an image, and DeliveredImage
// fills it and takes it from the queue. Each test owns its object, so cases share no state and may
// run in any order. After the hostile call the test goes on to use the same object for ordinary
// work, which shows that a refused call left it usable.
constexpr KULONG kMax = 0xFFFFFFFFu;

// Members are built in the order declared and destroyed in reverse. So `folder` can read `dir`,
// and the database is gone before the temporary directory is.
struct ImageWorld {
  TempDir dir;
  std::wstring folder = Wide(dir.path());
  std::unique_ptr<ImageDB> db = std::make_unique<ImageDB>();
  // 65536 bytes, far fewer than the counts of kMax, INT_MAX or 30000001 that some cases pass with
  // it. Those calls have to be refused before the memory is touched, or the test itself would run
  // past the end.
  std::vector<unsigned char> buffer = std::vector<unsigned char>(1 << 16);
  unsigned char* bytes() { return buffer.data(); }
};

// One row of the table. An `expected` of 0 marks odd arguments that have to be accepted, such as
// an image without pixels.
struct ImageCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters and digits.
  const char* name;
  // Returns void because the ASSERT macros leave a function with a plain `return`. A nullptr in
  // the table gives an empty function, which the test skips.
  std::function<void(ImageWorld&)> setup;
  std::function<KULONG(ImageWorld&)> call;
  KULONG expected;
};

// Lets GoogleTest print the case by name when it fails. It must stay in the namespace of ImageCase
// to be found by argument-dependent lookup; without it the raw bytes of the struct would be
// printed.
std::ostream& operator<<(std::ostream& out, const ImageCase& c) { return out << c.name; }

// Ten by ten pixels with one sample of 8 bits, which makes 100 bytes of image.
const CORE_IMAGE_PROPERTY kSmall{300, 300, 10, 10, 0, 0, 1, 8};

// Sets the size but writes no pixels. CoreSaveIncomplete relies on that, and so does
// CoreWriteLeavingAGap, where offset 1 lies past the data written so far.
void CoreImage(ImageWorld& w) { ASSERT_EQ(w.db->SetCoreImageProperty(kSmall), 0u); }

// Opens an image of ten lines of ten bytes and leaves it unwritten, so cases can test the line
// range (5 + 6 lines is one too many) or a second allocation while this one is open.
void ScanImage(ImageWorld& w) {
  ASSERT_EQ(w.db->AllocateScanImageData(10, 10, 8, 1, 0, 300, 0, 1, 1, w.folder.data()), 0u);
}

// Takes an image the whole way: allocate, write all lines, allow reading, then take it from the
// queue as the current transfer image. The Xfer cases need that last step, since they work on the
// current image.
void DeliveredImage(ImageWorld& w) {
  // A failed ASSERT in ScanImage returns from ScanImage alone, so the steps below would still run;
  // the test body checks for fatal failures before it makes the hostile call.
  ScanImage(w);
  // 10 lines of 10 bytes. On the transfer side a row is padded to 12 bytes, which is why
  // XferReadRowCountHuge may name 12 while XferReadBeyondTheStride fails with 13.
  std::vector<unsigned char> lines(100, 1);
  ASSERT_EQ(w.db->WriteScanImageData(lines.data(), 0, 10, 10), 0u);
  ASSERT_EQ(w.db->SetEnableReadXferData(), 0u);
  ASSERT_EQ(w.db->SetXferImageFromDataQueue(), 0u);
}

// Delivery mode 0: memory that cannot be had is a failure, never a fall-back
// to segment files (which for these sizes would fill the disk).
KULONG Allocate(ImageWorld& w, KULONG width, KULONG height, KULONG bits, KULONG samples, KULONG orientation,
                KULONG resolution, KULONG kind) {
  // The second of the two zeros is the delivery mode, where ScanImage passes 1. `kind` is 1 for an
  // image in memory and 2 for one in segment files, and the two fail with different codes:
  // IDB_ERR_XFER_GLOBAL_ALLOC and IDB_ERR_XFER_STORAGE.
  return w.db->AllocateScanImageData(width, height, bits, samples, orientation, resolution, 0, 0, kind,
                                     w.folder.data());
}

// 0x110000 is one past the last Unicode code point, 0x10FFFF, so the name has no UTF-8 form. The
// value needs a wchar_t of 32 bits; in 16 bits it would be cut to 0 and end the string early.
const wchar_t kNotUnicode[] = {L'/', L't', static_cast<wchar_t>(0x110000), L'\0'};
// Half of a surrogate pair on its own: inside the Unicode range, yet no character, so a plain
// check against 0x10FFFF would let it through.
const wchar_t kSurrogate[] = {L'/', static_cast<wchar_t>(0xDC00), L'\0'};

// Several rows would pass if sizes were worked out in 32 bits. 0x10000 x 0x10000 bytes is 2^32 and
// wraps to 0; offset kMax plus count 2 wraps to 1, which lies inside a 100-byte image; 70000 x
// 70000 is 4900000000, above 4294967295. Where two arguments are bad at once, the code also fixes
// which check comes first: RingNullFlagBeforeSelector has a null flag and selector 9, and the null
// has to win.
const ImageCase kImageCases[] = {
    // Core images.
    {"CoreByteCountOverflows", nullptr,
     [](ImageWorld& w) { return w.db->SetCoreImageProperty({1, 1, 0x10000, 0x10000, 0, 0, 1, 8}); },
     IDB_ERR_CORE_ALLOC},
    {"CoreAllFieldsHuge", nullptr,
     [](ImageWorld& w) { return w.db->SetCoreImageProperty({kMax, kMax, kMax, kMax, kMax, kMax, 0xFFFF, 0xFFFF}); },
     IDB_ERR_CORE_ALLOC},
    // No pixels, so no bytes, even where the other sides alone overflow.
    {"CoreZeroWidthHugeHeight", nullptr,
     [](ImageWorld& w) { return w.db->SetCoreImageProperty({1, 1, 0, kMax, 0, 0, 3, 16}); }, 0},
    {"CoreZeroSamplesHugeSides", nullptr,
     [](ImageWorld& w) { return w.db->SetCoreImageProperty({1, 1, kMax, kMax, 0, 0, 0, 16}); }, 0},
    {"CoreReadOffsetPlusCountWraps", CoreImage, [](ImageWorld& w) { return w.db->ReadCoreImageBuffer(w.bytes(), kMax, 2); },
     IDB_ERR_CORE_RANGE},
    {"CoreReadCountHuge", CoreImage, [](ImageWorld& w) { return w.db->ReadCoreImageBuffer(w.bytes(), 0, kMax); },
     IDB_ERR_CORE_RANGE},
    {"CoreWriteOffsetPlusCountWraps", CoreImage,
     [](ImageWorld& w) { return w.db->WriteCoreImageBuffer(w.bytes(), 1, kMax); }, IDB_ERR_CORE_RANGE},
    {"CoreWriteLeavingAGap", CoreImage, [](ImageWorld& w) { return w.db->WriteCoreImageBuffer(w.bytes(), 1, 1); },
     IDB_ERR_CORE_RANGE},
    {"CoreWriteWithoutBuffer", nullptr, [](ImageWorld& w) { return w.db->WriteCoreImageBuffer(w.bytes(), 0, 0); },
     IDB_ERR_CORE_RANGE},
    {"CoreNullDestination", CoreImage, [](ImageWorld& w) { return w.db->ReadCoreImageBuffer(nullptr, 0, 1); },
     IDB_ERR_NULL_ARGUMENT},
    {"CoreSelectorZero", nullptr, [](ImageWorld& w) { return w.db->SetCurrentCoreImageData(0); }, IDB_ERR_BAD_SELECTOR},
    {"CoreSelector255", nullptr, [](ImageWorld& w) { return w.db->SetCurrentCoreImageData(255); },
     IDB_ERR_BAD_SELECTOR},
    {"CoreSaveIncomplete", CoreImage, [](ImageWorld& w) { return w.db->SaveCoreImageData(Wide(w.dir.File("c.tif")).c_str()); },
     IDB_ERR_CORE_SAVE},
    {"CoreSaveNameNotUnicode",
     [](ImageWorld& w) {
       CoreImage(w);
       // An incomplete image is refused with the same IDB_ERR_CORE_SAVE, as CoreSaveIncomplete
       // shows. Without this step the case could pass before the name was ever looked at.
       w.db->SetCoreImageWritePoint();
     },
     [](ImageWorld& w) { return w.db->SaveCoreImageData(kNotUnicode); }, IDB_ERR_CORE_SAVE},
    {"CoreSaveNameTooLong",
     [](ImageWorld& w) {
       CoreImage(w);
       // Needed for the same reason as in the case above, so that the 5000-character name is what
       // makes the save fail.
       w.db->SetCoreImageWritePoint();
     },
     [](ImageWorld& w) { return w.db->SaveCoreImageData((w.folder + L"/" + std::wstring(5000, L'n')).c_str()); },
     IDB_ERR_CORE_SAVE},
    {"CoreLoadNull", nullptr, [](ImageWorld& w) { return w.db->LoadCoreImageData(nullptr); }, IDB_ERR_CORE_FILE_MISSING},
    // Rings.
    {"RingWriteCountHuge", nullptr, [](ImageWorld& w) { return w.db->WriteRingBuffer(1, w.bytes(), kMax); },
     IDB_ERR_RING_SIZE},
    {"RingWriteCapacityPlusOne", nullptr,
     [](ImageWorld& w) { return w.db->WriteRingBuffer(2, w.bytes(), 30000001); }, IDB_ERR_RING_SIZE},
    {"RingReadCountHuge", nullptr,
     [](ImageWorld& w) {
       // Supplied so that the count is the one bad argument of this call.
       KULONG delivered = 0;
       return w.db->ReadRingBuffer(1, w.bytes(), kMax, &delivered);
     },
     IDB_ERR_RING_SIZE},
    {"RingNullSource", nullptr, [](ImageWorld& w) { return w.db->WriteRingBuffer(1, nullptr, 1); }, IDB_ERR_NULL_ARGUMENT},
    {"RingSelectorZero", nullptr, [](ImageWorld& w) { return w.db->WriteRingBuffer(0, w.bytes(), 1); },
     IDB_ERR_BAD_SELECTOR},
    {"RingSelector3", nullptr,
     [](ImageWorld& w) { return w.db->ReadRingBuffer(3, w.bytes(), 1, nullptr); }, IDB_ERR_BAD_SELECTOR},
    {"RingSelector255", nullptr, [](ImageWorld& w) { return w.db->ResetRingBufferReadPoint(255); },
     IDB_ERR_BAD_SELECTOR},
    {"RingNullFlagBeforeSelector", nullptr, [](ImageWorld& w) { return w.db->GetEndWriteBuffer(9, nullptr); },
     IDB_ERR_NULL_ARGUMENT},
    // New scan images.
    {"ScanZeroWidth", nullptr, [](ImageWorld& w) { return Allocate(w, 0, 10, 8, 1, 0, 300, 1); }, IDB_ERR_ALLOC_ZERO_SIZE},
    {"ScanZeroHeight", nullptr, [](ImageWorld& w) { return Allocate(w, 10, 0, 8, 1, 0, 300, 1); }, IDB_ERR_ALLOC_ZERO_SIZE},
    {"ScanZeroResolution", nullptr, [](ImageWorld& w) { return Allocate(w, 10, 10, 8, 1, 0, 0, 1); },
     IDB_ERR_ALLOC_ZERO_SIZE},
    {"ScanBitsZero", nullptr, [](ImageWorld& w) { return Allocate(w, 10, 10, 0, 1, 0, 300, 1); }, IDB_ERR_ALLOC_BITS},
    {"ScanBitsHuge", nullptr, [](ImageWorld& w) { return Allocate(w, 10, 10, kMax, 1, 0, 300, 1); }, IDB_ERR_ALLOC_BITS},
    {"ScanSamplesTwo", nullptr, [](ImageWorld& w) { return Allocate(w, 10, 10, 8, 2, 0, 300, 1); }, IDB_ERR_ALLOC_SAMPLES},
    {"ScanOneBitColour", nullptr, [](ImageWorld& w) { return Allocate(w, 10, 10, 1, 3, 0, 300, 1); },
     IDB_ERR_ALLOC_SAMPLES},
    {"ScanOrientationEight", nullptr, [](ImageWorld& w) { return Allocate(w, 10, 10, 8, 1, 8, 300, 1); },
     IDB_ERR_ALLOC_ORIENTATION},
    {"ScanOrientationHuge", nullptr, [](ImageWorld& w) { return Allocate(w, 10, 10, 8, 1, kMax, 300, 1); },
     IDB_ERR_ALLOC_ORIENTATION},
    {"ScanMemoryBeyond4GiB", nullptr, [](ImageWorld& w) { return Allocate(w, 70000, 70000, 8, 1, 0, 300, 1); },
     IDB_ERR_XFER_GLOBAL_ALLOC},
    {"ScanStrideBeyond32Bits", nullptr, [](ImageWorld& w) { return Allocate(w, kMax, 1, 16, 3, 0, 300, 1); },
     IDB_ERR_XFER_GLOBAL_ALLOC},
    {"ScanHugeInSegments", nullptr, [](ImageWorld& w) { return Allocate(w, kMax, kMax, 16, 3, 5, kMax, 2); },
     IDB_ERR_XFER_STORAGE},
    {"ScanSixtyFiveSegments", nullptr, [](ImageWorld& w) { return Allocate(w, 20000, 146000, 8, 3, 0, 300, 2); },
     IDB_ERR_XFER_STORAGE},
    {"ScanSegmentFolderNotUnicode", nullptr,
     [](ImageWorld& w) { return w.db->AllocateScanImageData(10, 10, 8, 1, 0, 300, 0, 1, 2, const_cast<wchar_t*>(kSurrogate)); },
     IDB_ERR_XFER_STORAGE},
    {"ScanSecondWithoutRelease", ScanImage, [](ImageWorld& w) { return Allocate(w, 10, 10, 8, 1, 0, 300, 1); },
     IDB_ERR_IMAGE_BUSY},
    {"ScanWriteFirstLineWraps", ScanImage,
     [](ImageWorld& w) { return w.db->WriteScanImageData(w.bytes(), kMax, 2, 10); }, IDB_ERR_XFER_MAP},
    {"ScanWriteTooManyLines", ScanImage,
     [](ImageWorld& w) { return w.db->WriteScanImageData(w.bytes(), 5, 6, 10); }, IDB_ERR_XFER_MAP},
    {"ScanWriteWithoutImage", nullptr, [](ImageWorld& w) { return w.db->WriteScanImageData(w.bytes(), 0, 1, 10); },
     IDB_ERR_NO_IMAGE},
    {"ScanSaveNameTooLong", ScanImage,
     [](ImageWorld& w) { return w.db->SetScanImageDataSaveFileName(std::wstring(260, L'n').c_str()); },
     IDB_ERR_XFER_SAVE},
    // Transfer images.
    {"XferReadFirstRowWraps", DeliveredImage,
     [](ImageWorld& w) { return w.db->ReadXferImageData(w.bytes(), kMax, 2, 10); }, IDB_ERR_XFER_MAP},
    {"XferReadBeyondTheStride", DeliveredImage,
     [](ImageWorld& w) { return w.db->ReadXferImageData(w.bytes(), 0, 1, 13); }, IDB_ERR_XFER_MAP},
    {"XferReadRowCountHuge", DeliveredImage,
     [](ImageWorld& w) { return w.db->ReadXferImageData(w.bytes(), 0, kMax, 12); }, IDB_ERR_XFER_MAP},
    {"XferSaveNameBufferEmpty", DeliveredImage,
     [](ImageWorld& w) { return w.db->GetXferImageDataSaveFileName(reinterpret_cast<wchar_t*>(w.bytes()), 0); },
     IDB_ERR_NULL_ARGUMENT},
    {"XferSavePathNotUnicode", DeliveredImage, [](ImageWorld& w) { return w.db->SaveXferImageData(kNotUnicode); },
     IDB_ERR_XFER_SAVE},
    {"XferSavePathEmpty", DeliveredImage, [](ImageWorld& w) { return w.db->SaveXferImageData(L""); }, IDB_ERR_XFER_SAVE},
    {"XferSavePathIsAFolder", DeliveredImage, [](ImageWorld& w) { return w.db->SaveXferImageData(w.folder.c_str()); },
     IDB_ERR_XFER_SAVE},
    {"XferHandOutNull", DeliveredImage, [](ImageWorld& w) { return w.db->GetXferImageDataDIBHandle(nullptr); },
     IDB_ERR_NULL_ARGUMENT},
    {"XferCloseIncomplete",
     [](ImageWorld& w) {
       // No lines are written and reading is not enabled. The image can still be taken from the
       // queue, but closing it has to answer IDB_ERR_NO_IMAGE.
       ScanImage(w);
       ASSERT_EQ(w.db->SetXferImageFromDataQueue(), 0u);
     },
     [](ImageWorld& w) { return w.db->CloseXferImageData(); }, IDB_ERR_NO_IMAGE},
    {"QueueNullImage", nullptr, [](ImageWorld& w) { return w.db->SetXferImageToDataQueue(nullptr); },
     IDB_ERR_IMAGE_BUSY},
    // Statistics, crop frames and thread flags.
    {"StatKindNegative", nullptr, [](ImageWorld& w) { return w.db->SetImageStat(-1, w.bytes(), 4, 0); },
     IDB_ERR_BAD_SELECTOR},
    {"StatKindIntMax", nullptr, [](ImageWorld& w) { return w.db->GetImageStat(INT_MAX, w.bytes(), 4, 0); },
     IDB_ERR_BAD_SELECTOR},
    {"StatBlockSizeNegative", nullptr, [](ImageWorld& w) { return w.db->SetImageStat(7, w.bytes(), -1, 0); },
     IDB_ERR_IMAGE_STAT_ARG},
    {"StatBlockSizeIntMin", nullptr, [](ImageWorld& w) { return w.db->SetImageStat(11, w.bytes(), INT_MIN, 0); },
     IDB_ERR_IMAGE_STAT_ARG},
    // The caller's block is as large as it says; the 2 GiB it names are
    // refused by the allocator here, as on a machine short of memory.
    {"StatBlockSizeHuge", nullptr,
     [](ImageWorld& w) {
       // Declared before `scoped` and therefore destroyed after it, so the environment outlives
       // the scope that points to it.
       FailingAllocEnv env;
       // The limit is 1 GiB. INT_MAX is 2147483647 bytes, one short of 2 GiB, so that request is
       // refused while ordinary small ones still succeed.
       env.FailAtLeast(std::size_t{1} << 30);
       // Lasts for this lambda only; the recovery steps in the test body allocate in the usual
       // environment again.
       platform::ScopedEnv scoped(&env);
       // The failure has to come before any copying, because the source really holds 65536 bytes.
       return w.db->SetImageStat(10, w.bytes(), INT_MAX, 0);
     },
     IDB_ERR_STAT_ALLOC},
    {"StatBlockReadLongerThanStored",
     [](ImageWorld& w) { ASSERT_EQ(w.db->SetImageStat(10, w.bytes(), 16, 0), 0u); },
     [](ImageWorld& w) { return w.db->GetImageStat(10, w.bytes(), 4096, 0); }, IDB_ERR_IMAGE_STAT_ARG},
    {"StatTableSizeNegative", nullptr, [](ImageWorld& w) { return w.db->GetImageStat(3, w.bytes(), -0x60000, 0); },
     IDB_ERR_IMAGE_STAT_ARG},
    {"StatNullData", nullptr, [](ImageWorld& w) { return w.db->SetImageStat(9, nullptr, 4, 0); }, IDB_ERR_IMAGE_STAT_ARG},
    {"ScanStatSizeNegative", nullptr, [](ImageWorld& w) { return w.db->GetScanStat(6, w.bytes(), -12); },
     IDB_ERR_SCAN_STAT_ARG},
    {"ScanStatKindNegative", nullptr, [](ImageWorld& w) { return w.db->SetScanStat(-6, w.bytes(), 12); },
     IDB_ERR_BAD_SELECTOR},
    {"CropIndexNegative", nullptr,
     [](ImageWorld& w) {
       // A valid destination, so that the index of -1 is the only thing to refuse.
       UIP_CropData frame{};
       return w.db->GetCropData(-1, &frame);
     },
     IDB_ERR_CROP_INDEX},
    {"CropIndexIntMin",
     [](ImageWorld& w) { ASSERT_EQ(w.db->PushBackCropData(UIP_CropData{}), 0u); },
     [](ImageWorld& w) { return w.db->DeleteCropData(INT_MIN); }, IDB_ERR_CROP_INDEX},
    {"CropIndexPastTheList",
     [](ImageWorld& w) { ASSERT_EQ(w.db->PushBackCropData(UIP_CropData{}), 0u); },
     [](ImageWorld& w) { return w.db->SetCropData(1, UIP_CropData{}); }, IDB_ERR_CROP_INDEX},
    {"CropListFull",
     [](ImageWorld& w) {
       // 30 entries is the full length of the list: all of these must be accepted, and the next
       // one, made by the call under test, must not.
       for (int i = 0; i < 30; ++i) ASSERT_EQ(w.db->PushBackCropData(UIP_CropData{}), 0u);
     },
     [](ImageWorld& w) { return w.db->PushBackCropData(UIP_CropData{}); }, IDB_ERR_CROP_INDEX},
    {"ThreadFlagSelectorZero", nullptr, [](ImageWorld& w) { return w.db->SetThreadFlag(0, 1); }, IDB_ERR_BAD_SELECTOR},
    {"ThreadFlagSelector255", nullptr, [](ImageWorld& w) { return w.db->SetThreadFlag(255, 1); }, IDB_ERR_BAD_SELECTOR},
};

class HostileImageArgumentTest : public ::testing::TestWithParam<ImageCase> {};

// Runs setup, hostile call and recovery on one database. The recovery half is the same for all
// cases, so a new row needs no clean-up of its own.
TEST_P(HostileImageArgumentTest, GivesItsCodeAndTheDatabaseRecovers) {
  const ImageCase& c = GetParam();
  ImageWorld w;
  ASSERT_EQ(w.db->Initialize(), 0u);
  w.db->ResetPageInfo();
  // Calling an empty std::function would throw, hence the check.
  if (c.setup) c.setup(w);
  // An ASSERT that fails inside a setup does not stop this function. Without this line the call
  // would run on a half-prepared database and report a misleading code.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // EXPECT rather than ASSERT, so a wrong code does not hide whether the database recovers.
  EXPECT_EQ(c.call(w), c.expected);
  // After a reset the database takes a page as usual.
  w.db->ResetErrorMessage();
  // Setups may leave an image open, and a new allocation would then answer IDB_ERR_IMAGE_BUSY, as
  // ScanSecondWithoutRelease shows. It has to come before the allocation below.
  w.db->CloseAllXferImageData();
  w.db->ResetPageInfo();
  // A small image of kind 1 stays in memory, so it gets by with a null folder.
  EXPECT_EQ(w.db->AllocateScanImageData(4, 4, 8, 1, 0, 300, 0, 1, 1, nullptr), 0u);
  // Ring 1 is the ring of several refused calls above. It must still take 16 bytes here and hand
  // out 16 in the read that follows.
  EXPECT_EQ(w.db->WriteRingBuffer(1, w.bytes(), 16), 0u);
  KULONG delivered = 0;
  EXPECT_EQ(w.db->ReadRingBuffer(1, w.bytes(), 16, &delivered), 0u);
}

// ValuesIn makes one test for each row, and the lambda names it after the row, so a single case
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Arguments, HostileImageArgumentTest, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& param) { return param.param.name; });

// --- ParamDB ---------------------------------------------------------------------

struct ParamCase {
  const char* name;
  // Like the setup of an ImageCase: may be empty, and returns void so that it can use ASSERT. It
  // gets the database directly, since these cases need no folder or buffer.
  std::function<void(ParamDB&)> setup;
  std::function<KULONG(ParamDB&)> call;
  KULONG expected;
};

// Serves failure messages in the same way as the operator for ImageCase.
std::ostream& operator<<(std::ostream& out, const ParamCase& c) { return out << c.name; }

// Three values only. Where a case claims more, as with INT_MAX, the count has to be refused before
// the array is read.
const int kInts[] = {1, 2, 3};

// Gives parameter 1 a current list and a default list of three ints each. The reading cases can
// then fail on capacity or type and not on a missing value.
void IntArray(ParamDB& db) { ASSERT_EQ(db.SetCapabilityArray(1, kInts, 3, true, kInts, 3), 0u); }

const ParamCase kParamCases[] = {
    {"ListSizeZero", nullptr, [](ParamDB& db) { return db.SetListSize(0); }, PDB_ERR_NO_PARAMETER},
    {"ListSizeHuge", nullptr, [](ParamDB& db) { return db.SetListSize(kMax); }, PDB_ERR_LIST_ALLOC},
    {"IdBeyondTheList", nullptr, [](ParamDB& db) { return db.SetParam(0xFFFF, 1); }, PDB_ERR_NO_PARAMETER},
    {"ArrayCountNegative", nullptr, [](ParamDB& db) { return db.SetParam(1, kInts, -1); }, PDB_ERR_CURRENT_ALLOC},
    {"ArrayCountIntMin", nullptr,
     [](ParamDB& db) { return db.SetCapabilityArray(1, kInts, INT_MIN, true, kInts, 3); }, PDB_ERR_CURRENT_ALLOC},
    {"ArrayBytesBeyond32Bits", nullptr,
     [](ParamDB& db) { return db.SetCapabilityArray(1, kInts, 3, true, kInts, INT_MAX); }, PDB_ERR_DEFAULT_ALLOC},
    {"ArrayNullValues", nullptr, [](ParamDB& db) { return db.SetParam(1, static_cast<const int*>(nullptr), 4); },
     PDB_ERR_COPY},
    {"ReadCapacityNegative", IntArray,
     [](ParamDB& db) {
       // Room for four ints, more than the three stored, so only the stated capacity can be the
       // reason for the refusal.
       int values[4];
       int count = 0;
       // Taken as unsigned, -1 would be 4294967295 and look like ample room; the comparison has to
       // respect the sign.
       return db.GetParam(1, values, -1, &count);
     },
     PDB_ERR_CURRENT_BUFFER_SMALL},
    {"ReadCapacityIntMin", IntArray,
     [](ParamDB& db) {
       int values[4];
       int count = 0;
       // The default list is not asked for, hence false and the null pointers; the refusal has to
       // come from the current list's capacity.
       return db.GetCapabilityArray(1, values, INT_MIN, &count, false, nullptr, 0, nullptr);
     },
     PDB_ERR_CURRENT_BUFFER_SMALL},
    {"SetCurrentListCountZero", IntArray, [](ParamDB& db) { return db.SetCurrentCapability(1, kInts, 0); },
     PDB_ERR_NULL_ARGUMENT},
    {"RangeStepZeroExpanded",
     [](ParamDB& db) { ASSERT_EQ(db.SetCapabilityRange(1, 5u, true, 5u, 0u, 10u, 0u), 0u); },
     [](ParamDB& db) {
       // Storing a step of 0 is allowed, as the setup shows; it is the expansion into a list that
       // must fail. Stepping from 0 towards 10 by 0 would not get anywhere.
       unsigned int values[16], defaults[16];
       int index = 0, count = 0, default_index = 0, default_count = 0;
       return db.GetCapabilityEnumeration(1, &index, true, values, 16, &count, &default_index, defaults, 16,
                                          &default_count);
     },
     PDB_ERR_RANGE_EXPAND},
    {"RangeWholeUintExpanded",
     [](ParamDB& db) { ASSERT_EQ(db.SetCapabilityRange(1, 5u, true, 5u, 0u, kMax, 1u), 0u); },
     [](ParamDB& db) {
       // From 0 to kMax by 1 there are 2^32 values. Counted in 32 bits that wraps to 0, which
       // would seem to fit the 16 places.
       unsigned int values[16], defaults[16];
       int index = 0, count = 0, default_index = 0, default_count = 0;
       return db.GetCapabilityEnumeration(1, &index, true, values, 16, &count, &default_index, defaults, 16,
                                          &default_count);
     },
     PDB_ERR_RANGE_EXPAND},
    {"RangeFloatTinyStepExpanded",
     [](ParamDB& db) { ASSERT_EQ(db.SetCapabilityRange(1, 0.0f, true, 0.0f, -3e38f, 3e38f, 1e-38f), 0u); },
     [](ParamDB& db) {
       // The span of 6e38 is beyond the largest float, about 3.4e38, and adding 1e-38 to -3e38
       // leaves it unchanged. So neither a count in float nor a loop that adds the step would work
       // here.
       float values[16], defaults[16];
       int index = 0, count = 0, default_index = 0, default_count = 0;
       return db.GetCapabilityEnumeration(1, &index, true, values, 16, &count, &default_index, defaults, 16,
                                          &default_count);
     },
     PDB_ERR_RANGE_EXPAND},
    {"RangeNotANumber", nullptr,
     [](ParamDB& db) { return db.SetCapabilityRange(1, std::nan(""), true, 0.0, -1.0, 1.0, 0.5); }, PDB_ERR_OUT_OF_RANGE},
    {"RangeInfiniteBounds", nullptr,
     [](ParamDB& db) { return db.SetCapabilityRange(1, 0.0, true, 0.0, -HUGE_VAL, HUGE_VAL, 1.0); }, 0},
    {"RangeMinimumAboveMaximum", nullptr,
     [](ParamDB& db) { return db.SetCapabilityRange(1, 5, true, 5, 10, 0, 1); }, PDB_ERR_OUT_OF_RANGE},
    {"EnumerationIndexNegative", nullptr,
     [](ParamDB& db) { return db.SetCapabilityEnumeration(1, -1, true, kInts, 3, 0, kInts, 3); }, PDB_ERR_OUT_OF_RANGE},
    {"EnumerationIndexIntMax", nullptr,
     [](ParamDB& db) { return db.SetCapabilityEnumeration(1, 0, true, kInts, 3, INT_MAX, kInts, 3); },
     PDB_ERR_OUT_OF_RANGE},
    {"EnumerationCountNegative", nullptr,
     [](ParamDB& db) { return db.SetCapabilityEnumeration(1, 0, true, kInts, -3, 0, kInts, 3); },
     PDB_ERR_CURRENT_ALLOC},
    {"EnumerationReadCapacityNegative",
     [](ParamDB& db) { ASSERT_EQ(db.SetCapabilityEnumeration(1, 0, true, kInts, 3, 0, kInts, 3), 0u); },
     [](ParamDB& db) {
       // The stored enumeration is of int and is read as unsigned int. The type is compared before
       // the capacity, so the expected code is the mismatch, although -1 is no valid capacity
       // either.
       unsigned int values[4], defaults[4];
       int index = 0, count = 0, default_index = 0, default_count = 0;
       return db.GetCapabilityEnumeration(1, &index, true, values, -1, &count, &default_index, defaults, 4,
                                          &default_count);
     },
     PDB_ERR_TYPE_MISMATCH},
    {"RectNull", nullptr,
     [](ParamDB& db) { return db.SetCapabilityData(1, static_cast<const DrvRect*>(nullptr), false, nullptr); },
     PDB_ERR_NULL_ARGUMENT},
    {"WideCurrentWithoutCapacity", IntArray,
     [](ParamDB& db) {
       // The stored list is of int, yet the expected code is the argument one: a capacity of 0 is
       // refused before the type matters.
       wchar_t text[4];
       return db.GetCurrentCapability(1, text, 0, nullptr);
     },
     PDB_ERR_NULL_ARGUMENT},
};

class HostileParamArgumentTest : public ::testing::TestWithParam<ParamCase> {};

// Same order as the image test: prepare, call, then use the object again.
TEST_P(HostileParamArgumentTest, GivesItsCodeAndTheDatabaseStillWorks) {
  const ParamCase& c = GetParam();
  ParamDB db;
  ASSERT_EQ(db.Initialize(), 0u);
  if (c.setup) c.setup(db);
  // Keeps the hostile call from running on a parameter whose setup failed.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  EXPECT_EQ(c.call(db), c.expected);
  // A second Initialize on a used database must succeed as well, also after the calls that tried
  // to change the list's size.
  EXPECT_EQ(db.Initialize(), 0u);
  // Accepted only if the list has at least 145 entries again, as ids count from 0.
  EXPECT_EQ(db.SetParam(144, 7), 0u);
}

INSTANTIATE_TEST_SUITE_P(Arguments, HostileParamArgumentTest, ::testing::ValuesIn(kParamCases),
                         [](const ::testing::TestParamInfo<ParamCase>& param) { return param.param.name; });

}  // namespace
}  // namespace korval::testing
