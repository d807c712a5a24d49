// SPDX-License-Identifier: MIT
// The life of many pages end to end: a scanning thread allocates, writes
// and completes pages while a delivering thread takes, reads, hands out or
// saves and closes them. Every delivered row, DIB and BMP is compared byte
// for byte with the page model.
#include <gtest/gtest.h>

#include <korval/global_memory.h>
#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imagedb/image_db_testing.h"
#include "imagedb/page_model.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

// Geometries and orientations the pages cycle through.
const PageSpec kPages[] = {
    {37, 23, 8, 3, 0, 300},  {61, 19, 1, 1, 1, 600}, {33, 17, 8, 1, 4, 200},  {13, 9, 16, 3, 6, 300},
    {45, 11, 8, 3, 3, 150},  {29, 31, 1, 1, 5, 300}, {21, 14, 16, 1, 2, 400}, {17, 26, 8, 3, 7, 75},
};
// Must match the number of entries in kPages, which both threads index up to this bound.
constexpr int kPageCount = 8;

// What happens to a page once its rows have been checked; kRows adds nothing further.
enum class Form { kRows, kDib, kBmp };

struct PipelineCase {
  const char* name;
  // Storage asked for: 1 is memory, 2 is segment files.
  KULONG kind;
  // Mode 2 keeps RGB samples in scan order; the other modes used here store them reversed.
  unsigned char mode;
  // Together with mode 2, a nonzero flag leads to segment files even when memory was asked for.
  int flag;
  Form forms[3];  // cycled per page, after the rows are read
};

class PipelineTest : public ::testing::TestWithParam<PipelineCase> {};

// Really sleeps, so the polling loops below give the scanning thread time to run.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The scanning thread and this one meet only in the database: the scan lines are complete before
// the thread starts and are only read afterwards, so the test needs no lock of its own.
TEST_P(PipelineTest, EveryPageArrivesExactly) {
  const PipelineCase& c = GetParam();
  TempDir dir;
  std::wstring folder = Wide(dir.path());
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  db->ResetPageInfo();
  db->SetTotalPage(kPageCount);

  std::vector<ScanLines> scans;
  for (int i = 0; i < kPageCount; ++i) scans.push_back(MakeScanLines(kPages[i], 100 + i));

  // Captures locals by reference. It is declared after them and therefore destroyed before them,
  // also when a failed assertion leaves the test early.
  JoiningThread scanner([&] {
    for (int i = 0; i < kPageCount; ++i) {
      const PageSpec& spec = kPages[i];
      ASSERT_EQ(db->AllocateScanImageData(spec.width, spec.lines, spec.bits, spec.samples, spec.orientation,
                                          spec.resolution, c.flag, c.mode, c.kind, folder.data()),
                0u)
          << "page " << i;
      // The page number travels as the document type, which lets the delivering side check the
      // order of arrival.
      ASSERT_EQ(db->SetScanImageDataDocumentType(static_cast<unsigned short>(i)), 0u);
      unsigned char storage = 0;
      ASSERT_EQ(db->GetScanImageDataAllocType(&storage), 0u);
      // SegmentsRgbOrder asks for kind 1 with mode 2 and flag 1, so 2 is expected; the other cases
      // get the kind they asked for.
      EXPECT_EQ(storage, c.flag != 0 && c.mode == 2 ? 2 : c.kind);
      // Batches of 1, 2, 3, ... lines.
      KULONG line = 0;
      for (KULONG batch = 1; line < spec.lines; ++batch) {
        // The last batch is cut to what remains: 23 lines go out as 1, 2, 3, 4, 5, 6 and then 2.
        KULONG count = std::min(batch, spec.lines - line);
        ASSERT_EQ(db->WriteScanImageData(scans[i].bytes.data() + static_cast<std::size_t>(line) * scans[i].pitch,
                                         line, count, scans[i].pitch),
                  0u);
        line += count;
      }
      // Completes the page; the second polling loop of the delivering side waits for this before
      // it reads any rows.
      ASSERT_EQ(db->SetEnableReadXferData(), 0u);
    }
  });

  const bool swapped = c.mode != 2;
  for (int i = 0; i < kPageCount; ++i) {
    SCOPED_TRACE("page " + std::to_string(i) + " " + Describe(kPages[i]));
    const PageSpec& spec = kPages[i];
    int flag = 0;
    while (db->IsEnableGetXferProperty(&flag) == 0 && flag == 0) Pause();
    ASSERT_EQ(flag, 1);
    // A value no page uses, so a call that leaves it unwritten cannot pass for page 0.
    unsigned short tag = 0xFFFF;
    ASSERT_EQ(db->GetXferImageDataDocumentType(&tag), 0u);
    EXPECT_EQ(tag, i);
    while (db->IsEnableReadXferData(&flag) == 0 && flag == 0) Pause();
    ASSERT_EQ(flag, 1);

    const Picture picture = ExpectPicture(spec, scans[i], swapped);
    XFER_IMAGE_PROPERTY property{};
    ASSERT_EQ(db->GetXferImageProperty(&property), 0u);
    EXPECT_EQ(property.Width, picture.width);
    EXPECT_EQ(property.Height, picture.height);
    EXPECT_EQ(property.BytesPerLine, picture.stride);
    EXPECT_EQ(property.Transposed, (spec.orientation & 4) ? 1 : 0);
    EXPECT_EQ(property.SwapSamples, swapped ? 1 : 0);
    std::vector<unsigned char> row(picture.stride);
    for (KULONG r = 0; r < picture.height; ++r) {
      ASSERT_EQ(db->ReadXferImageData(row.data(), r, 1, picture.stride), 0u);
      // The whole stride is compared, so the padding bytes must be zero as well.
      ASSERT_EQ(std::memcmp(row.data(), picture.Row(r), picture.stride), 0) << "row " << r;
    }

    // Page 4 uses forms[1], for example, which is the DIB in MemoryRowsDibBmp.
    const Form form = c.forms[i % 3];
    if (form == Form::kDib) {
      void* handle = nullptr;
      ASSERT_EQ(db->GetXferImageDataDIBHandle(&handle), 0u);
      ASSERT_NE(handle, nullptr);
      // A DIB always holds blue, green, red.
      std::vector<unsigned char> expected = ExpectDib(spec, ExpectPicture(spec, scans[i], true));
      // Size is asserted before the bytes are compared, as the comparison reads expected.size()
      // bytes from the block.
      ASSERT_EQ(korval_global_size(handle), expected.size());
      auto* bytes = static_cast<const unsigned char*>(korval_global_lock(handle));
      EXPECT_EQ(std::memcmp(bytes, expected.data(), expected.size()), 0);
      korval_global_unlock(handle);
      // The handle belongs to the caller and has to be freed here, after the unlock.
      korval_global_free(handle);
    } else if (form == Form::kBmp) {
      std::string path = dir.File("page" + std::to_string(i) + ".bmp");
      ASSERT_EQ(db->SaveXferImageData(Wide(path).c_str()), 0u);
      // Uses the picture in its stored sample order, unlike the DIB above, so with mode 2 the file
      // is expected to hold red first.
      std::vector<unsigned char> expected = ExpectBmp(spec, picture);
      std::string file = ReadFileBytes(path);
      ASSERT_EQ(file.size(), expected.size());
      EXPECT_EQ(std::memcmp(file.data(), expected.data(), expected.size()), 0);
    }
    // Ends this page's turn as the transfer image, so that the next round of polling can take the
    // following one.
    ASSERT_EQ(db->CloseXferImageData(), 0u);
  }
  // Joined before the counters are read, so the scanning side has finished changing them.
  scanner.Join();

  IDB_PAGE_INFO pages{};
  db->GetPageInfo(&pages);
  EXPECT_EQ(pages.ScanPage, kPageCount);
  // The transfer counter starts at 1 after ResetPageInfo and moves on with each close, so eight
  // pages leave it at 9, while ScanPage counts from 0.
  EXPECT_EQ(pages.XferPage, kPageCount + 1);
  EXPECT_EQ(db->IsBlockOut(), 0);
}

// The two segment cases contain no kDib entry, so DIB handles are requested only from pages held
// in memory.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineTest,
    ::testing::Values(PipelineCase{"MemoryRowsDibBmp", 1, 1, 0, {Form::kRows, Form::kDib, Form::kBmp}},
                      PipelineCase{"MemoryWaitingMode", 1, 0, 0, {Form::kDib, Form::kBmp, Form::kRows}},
                      PipelineCase{"MemoryRgbOrder", 1, 2, 0, {Form::kDib, Form::kBmp, Form::kRows}},
                      PipelineCase{"SegmentsRowsBmp", 2, 1, 0, {Form::kBmp, Form::kRows, Form::kBmp}},
                      PipelineCase{"SegmentsRgbOrder", 1, 2, 1, {Form::kRows, Form::kBmp, Form::kBmp}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korval::testing
