// SPDX-License-Identifier: MIT
// The allocation failure sweep: every public operation that allocates runs
// with its 1st, 2nd, 3rd... allocation failing (and, in a second pass, with
// every allocation from the Nth on failing, so that fall-backs fail too)
// until it runs without reaching a failure. Each failure must come back as
// one of the codes the operation names, never as an exception; the object
// must take the same call again and succeed once memory is back; and
// LeakSanitizer checks at exit that no failure path leaked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <korval/core_image_data.h>
#include <korval/global_memory.h>
#include <korval/image_db.h>
#include <korval/param_db.h>
#include <korval/result_codes.h>
#include <korval/ring.h>

#include "platform/env.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

// Everything one case may need, made fresh for every failing allocation.
struct World {
  // Declared first and so destroyed last: the databases below are gone before the folder they may
  // have used.
  TempDir dir;
  std::wstring folder = Wide(dir.path());
  std::unique_ptr<ImageDB> image_db = std::make_unique<ImageDB>();
  std::unique_ptr<ParamDB> param_db = std::make_unique<ParamDB>();
  CoreImageData core;
  CRing ring;

  std::wstring File(const std::string& name) const { return Wide(dir.File(name)); }
};

// One row of the sweep. The operation runs a second time on the same World after a reported
// failure, so it must be repeatable and must release whatever it hands out. The other functions
// may be null and are then skipped.
struct SweepCase {
  const char* name;
  std::function<void(World&)> setup;          // runs with allocations working
  std::function<KULONG(World&)> operation;
  // Consulted only when the call returns non-zero. A failed allocation that a fall-back made good
  // returns 0 and needs no entry here.
  std::set<KULONG> failure_codes;             // what a failed allocation may give
  std::function<void(World&)> recover;        // what the caller does after a failure
  std::function<void(World&)> after_failure;  // what a failure must have left (optional)
  std::function<void(World&)> after_success;  // what a success must have left (optional)
};

// GoogleTest prints parameters through this; without it, a failing case would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const SweepCase& c) { return out << c.name; }

enum class Mode { kOnlyNth, kFromNth };

// --- Setups shared by several cases ------------------------------------------

const CORE_IMAGE_PROPERTY kGrey{300, 300, 100, 50, 0, 0, 1, 8};

// A failed ASSERT in a helper returns from that helper only, and its caller carries on. The sweep
// therefore asks HasFatalFailure once the setup is over. The 5000 bytes are 100 x 50 one-byte
// samples, so a single write fills the image that kGrey describes.
void CompleteCoreImage(CoreImageData& core) {
  ASSERT_EQ(core.SetCoreImageProperty(kGrey), 0u);
  std::vector<unsigned char> bytes(5000, 0x5A);
  ASSERT_EQ(core.WriteBuffer(bytes.data(), 0, 5000), 0u);
}

// Saves from an image of its own, so that w.core is still untouched when a case loads the file
// into it.
void SaveCoreFile(World& w) {
  CoreImageData source;
  CompleteCoreImage(source);
  ASSERT_EQ(source.Save(w.File("core.tif").c_str()), 0u);
}

void OpenImageDB(World& w) {
  ASSERT_EQ(w.image_db->Initialize(), 0u);
  w.image_db->ResetPageInfo();
}

// A complete 16 x 4 RGB page, delivered as the current transfer image.
void DeliveredPage(World& w, unsigned char delivery_mode) {
  // The steps depend on each other: the database must be open before a scan image is allocated,
  // the lines must be written before reading is enabled, and only then is the page taken from the
  // queue. Each line is 16 x 3 = 48 bytes, so the four lines take 192.
  OpenImageDB(w);
  ASSERT_EQ(w.image_db->AllocateScanImageData(16, 4, 8, 3, 0, 300, 0, delivery_mode, 1, w.folder.data()), 0u);
  std::vector<unsigned char> lines(16 * 3 * 4, 0x33);
  ASSERT_EQ(w.image_db->WriteScanImageData(lines.data(), 0, 4, 16 * 3), 0u);
  ASSERT_EQ(w.image_db->SetEnableReadXferData(), 0u);
  ASSERT_EQ(w.image_db->SetXferImageFromDataQueue(), 0u);
}

// Gives up a failed scan image and clears the stored failure, as a host does.
void RecoverScan(World& w) {
  w.image_db->DeleteScanImageData();
  w.image_db->ResetErrorMessage();
}

// For operations that leave nothing to give up except the stored error code.
void ResetError(World& w) { w.image_db->ResetErrorMessage(); }

void InitParams(World& w) { ASSERT_EQ(w.param_db->Initialize(), 0u); }

// The two lists differ in length and share no value, so a half-finished replacement cannot pass
// for either.
const int kOld[] = {1, 2, 3};
const int kNew[] = {4, 5, 6, 7};

// A failed read gives {-1}, which matches none of the expected lists and also differs from a list
// that is present but empty. The buffer of 8 has room to spare for the longest list used here,
// which has 4 entries.
std::vector<int> IntList(ParamDB& db, unsigned short id, bool defaults) {
  int buffer[8] = {};
  int count = 0;
  KULONG result = defaults ? db.GetDefaultCapability(id, buffer, 8, &count) : db.GetCurrentCapability(id, buffer, 8, &count);
  if (result != 0) return {-1};
  return std::vector<int>(buffer, buffer + count);
}

// Expects what the setups store under id 9 from kOld: three current values and two defaults. The
// different lengths show if one list was mistaken for the other.
void ExpectOldArray(World& w) {
  EXPECT_EQ(IntList(*w.param_db, 9, false), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(IntList(*w.param_db, 9, true), (std::vector<int>{1, 2}));
}

// Prepares an operation that is given only the bare name "model.ipm". Parameter 55 holds the path
// of a file in the temporary folder, which ties that name to the folder. The driver.so named there
// is not created, as only its location matters.
void DeviceFile(World& w) {
  InitParams(w);
  std::string text = ReadFileBytes(KORVAL_EXAMPLE_DEVICE_INI);
  ASSERT_FALSE(text.empty());
  // The device file is stored with every bit inverted, so the readable example must be turned
  // round first: '[' is 0x5B and becomes 0xA4. The inner cast keeps sign extension out of the
  // inversion.
  for (char& c : text) c = static_cast<char>(~static_cast<unsigned char>(c));
  ASSERT_TRUE(WriteFileBytes(w.dir.File("model.ipm"), text));
  std::wstring anchor = Wide(w.dir.File("driver.so"));
  // The length passed includes the terminating null, hence the added one.
  ASSERT_EQ(w.param_db->SetParam(55, anchor.c_str(), static_cast<int>(anchor.size() + 1)), 0u);
}

// Columns follow SweepCase: name, setup, operation, failure codes, recover, after_failure,
// after_success. Work that should not be swept belongs in the setup, which runs before failures
// are armed. A code missing from the set fails the test even if the object recovers, so an
// operation that gains a new failure path needs its code added here.
const SweepCase kCases[] = {
    // --- Image buffers -------------------------------------------------------
    {"CoreImageSetProperty", nullptr, [](World& w) { return w.core.SetCoreImageProperty(kGrey); },
     {IDB_ERR_CORE_ALLOC}, nullptr, [](World& w) { EXPECT_EQ(w.core.CheckBuffer(), -1); },
     [](World& w) { EXPECT_EQ(w.core.CheckBuffer(), 1); }},
    {"CoreImageLoad", SaveCoreFile, [](World& w) { return w.core.Load(w.File("core.tif").c_str()); },
     {IDB_ERR_CORE_ALLOC}, nullptr, [](World& w) { EXPECT_EQ(w.core.CheckBuffer(), -1); },
     [](World& w) { EXPECT_EQ(w.core.CheckBuffer(), 0); }},
    {"RingOpen", nullptr, [](World& w) { return w.ring.Open(); }, {IDB_ERR_RING_ALLOC}, nullptr,
     [](World& w) {
       // Starts at 1 so that a call that writes nothing cannot pass for a size of 0.
       KULONG size = 1;
       w.ring.GetBufferSize(&size);
       EXPECT_EQ(size, 0u);
     },
     [](World& w) {
       // Either size passes because this check also runs when Open returned 0 in spite of a failed
       // allocation.
       KULONG size = 0;
       w.ring.GetBufferSize(&size);
       EXPECT_TRUE(size == 30000000u || size == 10000000u) << size;
     }},
    // --- ImageDB --------------------------------------------------------------
    {"ImageDBInitialize", nullptr, [](World& w) { return w.image_db->Initialize(); }, {IDB_ERR_RING_ALLOC}, nullptr,
     [](World& w) { EXPECT_EQ(w.image_db->GetErrorMessage(), IDB_ERR_RING_ALLOC); }, nullptr},
    {"AllocateScanMemory", OpenImageDB,
     [](World& w) { return w.image_db->AllocateScanImageData(64, 32, 8, 3, 0, 300, 0, 0, 1, w.folder.data()); },
     {IDB_ERR_XFER_STORAGE, IDB_ERR_XFER_GLOBAL_ALLOC}, RecoverScan, nullptr,
     [](World& w) {
       unsigned char kind = 0;
       EXPECT_EQ(w.image_db->GetScanImageDataAllocType(&kind), 0u);
       EXPECT_EQ(kind, 1);
     }},
    {"AllocateScanMemoryFallingBackToSegments", OpenImageDB,
     [](World& w) { return w.image_db->AllocateScanImageData(64, 32, 8, 3, 0, 300, 0, 1, 1, w.folder.data()); },
     {IDB_ERR_XFER_STORAGE}, RecoverScan, nullptr, nullptr},
    {"AllocateScanSegments", OpenImageDB,
     [](World& w) { return w.image_db->AllocateScanImageData(64, 32, 8, 3, 0, 300, 0, 1, 2, w.folder.data()); },
     {IDB_ERR_XFER_STORAGE}, RecoverScan, nullptr,
     [](World& w) {
       unsigned char kind = 0;
       EXPECT_EQ(w.image_db->GetScanImageDataAllocType(&kind), 0u);
       EXPECT_EQ(kind, 2);
     }},
    {"AllocateScanNoStorage", OpenImageDB,
     [](World& w) { return w.image_db->AllocateScanImageData(64, 32, 8, 3, 0, 300, 0, 1, 3, w.folder.data()); },
     {IDB_ERR_XFER_STORAGE}, RecoverScan, nullptr, nullptr},
    {"DIBHandOutWithReversal", [](World& w) { DeliveredPage(w, 2); },
     [](World& w) {
       // On success the handle belongs to the caller. Since the operation may run twice for each
       // allocation number, it frees the handle at once; otherwise LeakSanitizer would report the
       // test's own leak.
       void* handle = nullptr;
       KULONG result = w.image_db->GetXferImageDataDIBHandle(&handle);
       if (result == 0) korval_global_free(handle);
       return result;
     },
     {IDB_ERR_DIB_LINE_ALLOC}, ResetError, nullptr, nullptr},
    {"SaveXferImage", [](World& w) { DeliveredPage(w, 1); },
     [](World& w) { return w.image_db->SaveXferImageData(w.File("page.bmp").c_str()); }, {IDB_ERR_XFER_STORAGE},
     ResetError, [](World& w) { EXPECT_EQ(w.dir.Entries(), std::vector<std::string>{}); },
     [](World& w) { EXPECT_EQ(w.dir.Entries(), std::vector<std::string>{"page.bmp"}); }},
    {"SaveCoreImage",
     [](World& w) {
       OpenImageDB(w);
       ASSERT_EQ(w.image_db->SetCoreImageProperty(kGrey), 0u);
       w.image_db->SetCoreImageWritePoint();
     },
     [](World& w) { return w.image_db->SaveCoreImageData(w.File("core.tif").c_str()); }, {IDB_ERR_CORE_SAVE},
     ResetError, nullptr, nullptr},
    {"LoadCoreImage",
     [](World& w) {
       // The file is written here, during setup, so that only the allocations of loading are swept
       // and not those of saving.
       SaveCoreFile(w);
       OpenImageDB(w);
     },
     [](World& w) { return w.image_db->LoadCoreImageData(w.File("core.tif").c_str()); }, {IDB_ERR_CORE_ALLOC},
     nullptr, [](World& w) { EXPECT_EQ(w.image_db->GetErrorMessage(), 0u); },
     [](World& w) { EXPECT_EQ(w.image_db->CheckCoreImageBuffer(), 0); }},
    {"SetImageStatBlock", OpenImageDB,
     [](World& w) {
       unsigned char block[64] = {9};
       return w.image_db->SetImageStat(10, block, 64, 0);
     },
     {IDB_ERR_STAT_ALLOC}, ResetError,
     [](World& w) {
       unsigned char block[64];
       EXPECT_EQ(w.image_db->GetImageStat(10, block, 64, 1), IDB_ERR_IMAGE_STAT_ARG);  // still absent
     },
     nullptr},
    // --- ParamDB ---------------------------------------------------------------
    {"ParamDBInitialize", nullptr, [](World& w) { return w.param_db->Initialize(); }, {PDB_ERR_LIST_ALLOC}, nullptr,
     [](World& w) { EXPECT_EQ(w.param_db->SetParam(0, 1), PDB_ERR_NO_PARAMETER); }, nullptr},
    {"ParamDBSetListSize", InitParams, [](World& w) { return w.param_db->SetListSize(300); }, {PDB_ERR_LIST_ALLOC},
     nullptr, nullptr, [](World& w) { EXPECT_EQ(w.param_db->SetParam(299, 1), 0u); }},
    {"SetParamValue", InitParams, [](World& w) { return w.param_db->SetParam(3, 2.5f); }, {PDB_ERR_DATA_ALLOC},
     nullptr, [](World& w) { EXPECT_EQ(w.param_db->GetType(3), PDB_NONE); }, nullptr},
    {"SetParamString", InitParams, [](World& w) { return w.param_db->SetParam(3, "text", 5); },
     {PDB_ERR_ARRAY_ALLOC, PDB_ERR_CURRENT_ALLOC, PDB_ERR_DEFAULT_ALLOC}, nullptr, nullptr, nullptr},
    {"SetCapabilityData", InitParams, [](World& w) { return w.param_db->SetCapabilityData(4, 1.25, true, 2.5); },
     {PDB_ERR_DATA_ALLOC}, nullptr, nullptr, nullptr},
    {"SetCapabilityDataRect", InitParams,
     [](World& w) {
       DrvRect rect{1, 2, 3, 4};
       return w.param_db->SetCapabilityData(4, &rect, true, &rect);
     },
     {PDB_ERR_DATA_ALLOC}, nullptr, nullptr, nullptr},
    {"SetCapabilityRange", InitParams,
     [](World& w) { return w.param_db->SetCapabilityRange(5, 1.0f, true, 1.0f, 0.0f, 2.0f, 0.5f); },
     {PDB_ERR_RANGE_ALLOC}, nullptr, nullptr, nullptr},
    {"SetCapabilityArrayNew", InitParams,
     [](World& w) { return w.param_db->SetCapabilityArray(6, L"abc", 4, true, L"d", 2); },
     {PDB_ERR_ARRAY_ALLOC, PDB_ERR_CURRENT_ALLOC, PDB_ERR_DEFAULT_ALLOC}, nullptr, nullptr, nullptr},
    {"SetCapabilityArrayReplacing",
     [](World& w) {
       // The array already exists when the sweep starts, so only the replacement is exercised.
       // That is why a single code is allowed here, against three for a new array. After a failure
       // both old lists must still be whole, which means the old data may not be released before
       // the new copy exists.
       InitParams(w);
       ASSERT_EQ(w.param_db->SetCapabilityArray(9, kOld, 3, true, kOld, 2), 0u);
     },
     [](World& w) { return w.param_db->SetCapabilityArray(9, kNew, 4, false, kNew, 4); }, {PDB_ERR_CURRENT_ALLOC},
     nullptr, ExpectOldArray, nullptr},
    {"SetCapabilityEnumeration", InitParams,
     [](World& w) {
       const unsigned int values[] = {75, 150, 300};
       return w.param_db->SetCapabilityEnumeration(7, 1, true, values, 3, 0, values, 2);
     },
     {PDB_ERR_ENUMERATION_ALLOC, PDB_ERR_CURRENT_ALLOC, PDB_ERR_DEFAULT_ALLOC}, nullptr, nullptr, nullptr},
    {"SetCurrentCapabilityList",
     [](World& w) {
       InitParams(w);
       ASSERT_EQ(w.param_db->SetCapabilityArray(9, kOld, 3, true, kOld, 2), 0u);
     },
     [](World& w) { return w.param_db->SetCurrentCapability(9, kNew, 4); }, {PDB_ERR_CURRENT_ALLOC}, nullptr,
     ExpectOldArray, nullptr},
    {"ResetCapabilityArray",
     [](World& w) {
       // Current {1, 2, 3} and default {1, 2} differ, so a reset that did nothing would show:
       // success must leave {1, 2} as the current list.
       InitParams(w);
       ASSERT_EQ(w.param_db->SetCapabilityArray(9, kOld, 3, true, kOld, 2), 0u);
     },
     [](World& w) { return w.param_db->ResetCapability(9); }, {PDB_ERR_RESET_ALLOC}, nullptr, ExpectOldArray,
     [](World& w) { EXPECT_EQ(IntList(*w.param_db, 9, false), (std::vector<int>{1, 2})); }},
    {"SetParametersFromIPM", DeviceFile, [](World& w) { return w.param_db->SetParametersFromIPM(L"model.ipm"); },
     {PDB_ERR_IPM_FILE, PDB_ERR_COPY}, nullptr, nullptr, nullptr},
};

// Runs the operation; an exception that leaves the library is a failure
// of the test, reported as the code 0xFFFFFFFF.
KULONG RunCatching(const SweepCase& c, World& world) {
  // Without the catch, an exception would end the whole test body and leave the later allocation
  // numbers untried. The returned value is non-zero and in no case's set of codes, so the sweep
  // treats it as an unexpected failure and goes on.
  try {
    return c.operation(world);
  } catch (...) {
    ADD_FAILURE() << c.name << ": an exception left the library";
    return 0xFFFFFFFFu;
  }
}

class AllocationSweepTest : public ::testing::TestWithParam<std::tuple<SweepCase, Mode>> {};

// Each pass builds a new World, arms the failure, runs the operation once and, if it reported the
// failure, runs it again with memory back. With three allocations, n = 1, 2 and 3 each hit one, n
// = 4 hits none and ends the loop.
TEST_P(AllocationSweepTest, EveryFailureGivesItsCodeAndTheObjectStaysUsable) {
  const SweepCase& c = std::get<0>(GetParam());
  const Mode mode = std::get<1>(GetParam());
  // Bounds the sweep, so that an operation that reaches a failure for every n ends in a failed
  // check and not in an endless loop.
  constexpr std::uint64_t kMostAllocations = 400;
  std::uint64_t failed = 0;
  std::set<KULONG> seen;
  // Declared outside the loop because its final value is used below, both for the bound and for
  // the count that is printed.
  std::uint64_t n = 1;
  for (; n <= kMostAllocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    World world;
    if (c.setup) c.setup(world);
    // Stops here if the setup failed, since the operation would then run on a half-prepared World
    // and its codes would mean nothing.
    if (::testing::Test::HasFatalFailure()) return;
    // Lives outside the inner block so that it outlasts the ScopedEnv that points to it. The setup
    // has already run by now, so its allocations are not among those counted.
    FailingAllocEnv env;
    KULONG result = 0;
    bool reached = false;
    {
      platform::ScopedEnv scoped(&env);
      mode == Mode::kOnlyNth ? env.FailNth(n) : env.FailFrom(n);
      result = RunCatching(c, world);
      // Read before the retry, so that it speaks of the first call alone.
      reached = env.failures() > 0;
      // Zero switches a mode off. Both are cleared whichever was armed, because the checks and the
      // retry below need working allocations.
      env.FailNth(0);
      env.FailFrom(0);
      // A failure that was reached but still gave 0 was absorbed by a fall-back; that counts as
      // success and needs no retry. A non-zero result with no failure reached skips this block and
      // is caught by the check after it.
      if (reached && result != 0) {
        ++failed;
        seen.insert(result);
        EXPECT_EQ(c.failure_codes.count(result), 1u) << "unexpected code 0x" << std::hex << result;
        // Must come before recover, which may clear the very state that is checked here, such as
        // the stored error code.
        if (c.after_failure) c.after_failure(world);
        if (c.recover) c.recover(world);
        // Memory is back: the same call on the same object succeeds.
        result = RunCatching(c, world);
      }
    }
    // This is the retry's result if there was one, otherwise that of the first call. Zero is
    // required in both cases.
    EXPECT_EQ(result, 0u) << (reached ? "after the failure" : "with no failure reached");
    if (result == 0 && c.after_success) c.after_success(world);
    // No failure reached means that n is past the operation's last allocation, so larger numbers
    // would only repeat this pass.
    if (!reached) break;
  }
  EXPECT_LE(n, kMostAllocations) << "the operation never ran without a failure";
  std::string codes;
  // A code without a table entry is printed as "?" so that no null pointer is read.
  for (KULONG code : seen) codes += " " + std::string(FindResultCode(code) != nullptr ? FindResultCode(code)->name : "?");
  // The last pass reached no failure, so n - 1 is the number of allocations swept. The failures
  // reported can be fewer, because absorbed ones are not counted.
  std::printf("[sweep] %s %s: %llu allocations, %llu failures reported:%s\n", c.name,
              mode == Mode::kOnlyNth ? "only-nth" : "from-nth", static_cast<unsigned long long>(n - 1),
              static_cast<unsigned long long>(failed), codes.c_str());
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<SweepCase, Mode>>& info) {
  // The suffix keeps the names unique, as each case is instantiated once per mode, for example
  // RingOpen_OnlyNth and RingOpen_FromNth. Case names must keep to letters, digits and
  // underscores, which is all that GoogleTest accepts here.
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Mode::kOnlyNth ? "_OnlyNth" : "_FromNth");
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationSweepTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Mode::kOnlyNth, Mode::kFromNth)),
                         CaseName);

}  // namespace
}  // namespace korval::testing
