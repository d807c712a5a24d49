// SPDX-License-Identifier: MIT
// The PDF writer: documents of mixed pages read back by poppler (page count,
// page size in points, the embedded image's kind and size, pixels), pages
// that reach the sink as they end, and the failures it must report.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoders/pdf_writer.h"
#include "support/temp_dir.h"
#include "encoders/encoder_test_support.h"

namespace korval::tool {
namespace {

using encoders::PdfWriter;
using encoders::RasterFormat;
using korval::testing::RunCommand;
using korval::testing::TempDir;
using korval::testing::WriteFileBytes;

// Gives a page's rows in batches of 1, 2, 3, ...
bool AddPage(PdfWriter* pdf, const RasterFormat& f, const std::string& rows) {
  if (!pdf->BeginPage(f)) return false;
  const std::size_t row_bytes = encoders::RasterRowBytes(f);
  std::uint32_t batch = 1;
  for (std::uint32_t y = 0; y < f.height; y += batch, ++batch) {
    std::uint32_t count = std::min(batch, f.height - y);
    if (!pdf->AddRows(reinterpret_cast<const unsigned char*>(&rows[y * row_bytes]), count)) return false;
  }
  return pdf->EndPage();
}

struct PageCase {
  RasterFormat raster;
  double min_psnr;  // ignored for line art, which must be exact
};

struct DocumentCase {
  const char* name;
  std::vector<PageCase> pages;
};

void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.name; }

// Pages of one document may differ in kind and resolution; widths that are
// no multiple of 8 check the line-art tail.
const DocumentCase kDocuments[] = {
    {"OneColorPage", {{{85, 110, 8, 3, 100}, 28}}},
    {"MixedPages", {{{74, 46, 8, 3, 150}, 28}, {{148, 92, 8, 1, 300}, 35}, {{37, 23, 1, 1, 75}, 0}}},
    {"LineArtOnly", {{{203, 97, 1, 1, 75}, 0}, {{406, 194, 1, 1, 150}, 0}}},
    {"NoResolutionIsSeventyTwoDpi", {{{40, 30, 8, 1, 0}, 35}}},
};

class PdfReadBackTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(PdfReadBackTest, PopplerReadsEveryPageBack) {
  const DocumentCase& c = GetParam();
  TempDir dir;
  MemorySink sink;
  PdfWriter pdf(95);
  pdf.Attach(&sink);
  std::string pages;
  for (std::size_t i = 0; i < c.pages.size(); ++i) {
    const RasterFormat& f = c.pages[i].raster;
    const std::string rows = Picture(f);
    ASSERT_TRUE(AddPage(&pdf, f, rows)) << pdf.error();
    const std::string raw = dir.File("page" + std::to_string(i) + ".raw");
    ASSERT_TRUE(WriteFileBytes(raw, rows));
    pages += " " + std::to_string(f.width) + "," + std::to_string(f.height) + "," + std::to_string(f.bits_per_sample) +
             "," + std::to_string(f.channels) + "," + std::to_string(f.dpi != 0 ? f.dpi : 72) + "," + raw + "," +
             std::to_string(c.pages[i].min_psnr);
  }
  ASSERT_TRUE(pdf.Finish()) << pdf.error();
  EXPECT_EQ(pdf.pages(), c.pages.size());
  ASSERT_TRUE(WriteFileBytes(dir.File("doc.pdf"), sink.data));
  std::string output;
  EXPECT_EQ(RunCommand("/usr/bin/python3 '" KORVAL_PDF_READBACK "' '" + dir.File("doc.pdf") + "'" + pages + " 2>&1",
                       &output),
            0)
      << output;
}

INSTANTIATE_TEST_SUITE_P(Documents, PdfReadBackTest, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<DocumentCase>& i) { return i.param.name; });

// Each page reaches the sink when it ends, and the sink may change between
// pages: what the sinks got, joined, is the whole document.
TEST(PdfWriterTest, PagesReachTheSinkAsTheyEndThroughThePageEncoders) {
  const RasterFormat colour{120, 90, 8, 3, 100};
  const RasterFormat line_art{120, 90, 1, 1, 100};
  MemorySink first, second;
  PdfWriter pdf(90);
  std::unique_ptr<encoders::ImageEncoder> page1 = encoders::MakePdfPageEncoder(&pdf, false);
  std::unique_ptr<encoders::ImageEncoder> page2 = encoders::MakePdfPageEncoder(&pdf, true);
  const std::string rows1 = Picture(colour), rows2 = Picture(line_art);
  ASSERT_TRUE(page1->Begin(colour, &first));
  ASSERT_TRUE(page1->AddRows(reinterpret_cast<const unsigned char*>(rows1.data()), colour.height));
  ASSERT_TRUE(page1->Finish()) << page1->error();
  // The header and the first page's JPEG stream are out before page 2.
  EXPECT_EQ(first.data.rfind("%PDF-", 0), 0u);
  EXPECT_NE(first.data.find("\xFF\xD8\xFF"), std::string::npos);
  EXPECT_EQ(first.data.find("%%EOF"), std::string::npos);
  ASSERT_TRUE(page2->Begin(line_art, &second));
  ASSERT_TRUE(page2->AddRows(reinterpret_cast<const unsigned char*>(rows2.data()), line_art.height));
  ASSERT_TRUE(page2->Finish()) << page2->error();
  EXPECT_NE(second.data.find("%%EOF"), std::string::npos);
  EXPECT_FALSE(pdf.BeginPage(colour));  // the document is finished

  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("doc.pdf"), first.data + second.data));
  ASSERT_TRUE(WriteFileBytes(dir.File("1.raw"), rows1));
  ASSERT_TRUE(WriteFileBytes(dir.File("2.raw"), rows2));
  std::string output;
  EXPECT_EQ(RunCommand("/usr/bin/python3 '" KORVAL_PDF_READBACK "' '" + dir.File("doc.pdf") + "' 120,90,8,3,100," +
                           dir.File("1.raw") + ",28 120,90,1,1,100," + dir.File("2.raw") + ",0 2>&1",
                       &output),
            0)
      << output;
}

struct RefusalCase {
  const char* name;
  RasterFormat raster;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase kRefusals[] = {
    {"Gray16", {8, 8, 16, 1, 100}, "1-bit and 8-bit"},
    {"Color48", {8, 8, 16, 3, 100}, "1-bit and 8-bit"},
    {"TwoChannels", {8, 8, 8, 2, 100}, "grey and RGB"},
    {"Empty", {0, 8, 8, 1, 100}, "empty"},
    {"TooWide", {40000, 8, 1, 1, 100}, "too large"},
};

class PdfRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A refused page writes nothing and leaves the document usable.
TEST_P(PdfRefusalTest, BeginPageRefusesWithAReasonAndTheDocumentGoesOn) {
  const RefusalCase& c = GetParam();
  MemorySink sink;
  PdfWriter pdf(90);
  pdf.Attach(&sink);
  EXPECT_FALSE(pdf.BeginPage(c.raster));
  EXPECT_NE(pdf.error().find(c.reason), std::string::npos) << pdf.error();
  EXPECT_TRUE(sink.data.empty());
  const RasterFormat good{16, 16, 8, 1, 100};
  ASSERT_TRUE(AddPage(&pdf, good, Picture(good))) << pdf.error();
  EXPECT_TRUE(pdf.Finish()) << pdf.error();
}

INSTANTIATE_TEST_SUITE_P(Rasters, PdfRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return i.param.name; });

// A document dropped before its end (a cancelled job) writes nothing more,
// not even to a sink that is gone.
TEST(PdfWriterTest, AnUnfinishedDocumentWritesNothingWhenDestroyed) {
  const RasterFormat f{20, 10, 8, 3, 100};
  auto sink = std::make_unique<MemorySink>();
  std::size_t written = 0;
  {
    PdfWriter pdf(90);
    pdf.Attach(sink.get());
    ASSERT_TRUE(AddPage(&pdf, f, Picture(f)));
    written = sink->data.size();
    ASSERT_TRUE(pdf.BeginPage(f));
    EXPECT_EQ(sink->data.size(), written);
    sink.reset();  // under AddressSanitizer, a write now is a use after free
  }
  EXPECT_GT(written, 0u);
}

TEST(PdfWriterTest, MissingRowsExtraRowsAndEmptyDocumentsFail) {
  const RasterFormat f{20, 10, 8, 3, 100};
  const std::string rows = Picture(f);
  const auto* bytes = reinterpret_cast<const unsigned char*>(rows.data());
  MemorySink sink;
  PdfWriter empty(90);
  empty.Attach(&sink);
  EXPECT_FALSE(empty.Finish());
  EXPECT_NE(empty.error().find("needs a page"), std::string::npos) << empty.error();

  PdfWriter extra(90);
  extra.Attach(&sink);
  ASSERT_TRUE(extra.BeginPage(f));
  EXPECT_FALSE(extra.AddRows(bytes, f.height + 1));
  EXPECT_NE(extra.error().find("more rows"), std::string::npos) << extra.error();
  EXPECT_FALSE(extra.Finish());  // a failure ends the document

  PdfWriter missing(90);
  missing.Attach(&sink);
  ASSERT_TRUE(missing.BeginPage(f));
  ASSERT_TRUE(missing.AddRows(bytes, f.height - 1));
  EXPECT_FALSE(missing.EndPage());
  EXPECT_NE(missing.error().find("rows are missing"), std::string::npos) << missing.error();
}

TEST(PdfWriterTest, AFailingSinkFailsTheDocumentAtEveryPoint) {
  const RasterFormat f{60, 40, 8, 3, 100};
  const std::string rows = Picture(f);
  auto write = [&](encoders::ByteSink* sink, PdfWriter* pdf) {
    pdf->Attach(sink);
    return AddPage(pdf, f, rows) && AddPage(pdf, f, rows) && pdf->Finish();
  };
  MemorySink whole;
  PdfWriter reference(90);
  ASSERT_TRUE(write(&whole, &reference)) << reference.error();
  for (std::size_t limit : {std::size_t{0}, std::size_t{10}, whole.data.size() / 2, whole.data.size() - 1}) {
    MemorySink sink(limit);
    PdfWriter pdf(90);
    EXPECT_FALSE(write(&sink, &pdf)) << limit;
    EXPECT_EQ(pdf.error(), "the sink failed") << limit;
    EXPECT_FALSE(pdf.Finish());
  }
}

}  // namespace
}  // namespace korval::tool
