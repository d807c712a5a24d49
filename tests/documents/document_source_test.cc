// SPDX-License-Identifier: MIT
// The document source's own rules: natural order, FILE:PAGE, the declared
// size bound, the platen and the feeder stack (simplex, duplex, empty,
// refilled, a bad sheet among good ones), the area cut and the packed
// layouts. Fixtures are PNM files written here: flat grey levels that name
// each page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "documents/document_bounds.h"
#include "documents/document_list.h"
#include "documents/document_source.h"
#include "sim/scan_settings.h"

namespace korval::documents {
namespace {

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/korval-documents-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  // A PGM of `width` x `height` at one grey level (8 or 16-bit).
  std::string Grey(const std::string& name, int level, int width = 30, int height = 20, int maxval = 255) const {
    std::ofstream out(File(name), std::ios::binary);
    out << "P5\n" << width << " " << height << "\n" << maxval << "\n";
    for (int i = 0; i < width * height; ++i) {
      if (maxval > 255) out.put(static_cast<char>(level >> 8));
      out.put(static_cast<char>(level & 0xFF));
    }
    return File(name);
  }

 private:
  std::string path_;
};

sim::PageRequest Side(bool feeder, bool back = false, sim::ScanMode mode = sim::ScanMode::kGray) {
  sim::PageRequest request;
  request.feeder = feeder;
  request.back = back;
  request.width_pixels = 40;
  request.height_lines = 30;
  request.dpi = 300;  // the fixtures record no resolution: 300 dpi, one pixel each
  request.mode = mode;
  return request;
}

// The first byte of the side `request` describes, or -1 with the error.
int FirstByte(DocumentSource* source, const sim::PageRequest& request, std::string* error = nullptr) {
  std::string why;
  std::vector<unsigned char> lines(40 * 30 * 6);
  const std::size_t line_bytes = sim::PackedLineBytes(request.width_pixels, sim::LayoutOf(request.mode));
  if (!source->BeginPage(request, &why) || !source->ReadLines(0, 30, line_bytes, lines.data(), &why)) {
    if (error != nullptr) *error = why;
    source->EndPage();
    return -1;
  }
  source->EndPage();
  return lines[0];
}

TEST(DocumentListTest, NaturalOrderComparesNumbersByValue) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"page2.png", "page10.png", true}, {"page10.png", "page2.png", false}, {"a.png", "b.png", true},
      {"p007.tif", "p10.tif", true},     {"scan", "scan1", true},            {"x9y", "x9z", true},
      {"p1", "p1", false},               {"B", "a", true},
  };
  for (const Case& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(DocumentListTest, PageSuffixOnlyWhereTheWholeNameIsNoFile) {
  Folder folder;
  folder.Grey("odd:2", 10);
  struct Case {
    std::string argument;
    std::string path;
    std::uint32_t page;
  } cases[] = {
      {folder.File("doc.pdf:3"), folder.File("doc.pdf"), 3},
      {folder.File("doc.pdf"), folder.File("doc.pdf"), 0},
      {folder.File("odd:2"), folder.File("odd:2"), 0},  // the file of that name
      {folder.File("doc.pdf:0"), folder.File("doc.pdf:0"), 0},
      {folder.File("doc.pdf:x"), folder.File("doc.pdf:x"), 0},
      {folder.File("doc.pdf:"), folder.File("doc.pdf:"), 0},
  };
  for (const Case& c : cases) {
    DocumentEntry entry = ParseDocumentArgument(c.argument);
    EXPECT_EQ(entry.path, c.path) << c.argument;
    EXPECT_EQ(entry.page, c.page) << c.argument;
  }
}

TEST(DocumentBoundsTest, DeclaredSizesAreCheckedWithoutOverflow) {
  struct Case {
    std::int64_t width, height, bands;
    bool accepted;
  } cases[] = {
      {1, 1, 1, true},
      {4961, 7016, 3, true},  // A4 at 600 dpi
      {kMaxDocumentSide, kMaxDocumentPixels / kMaxDocumentSide, 4, true},
      {0, 10, 3, false},
      {-5, 10, 3, false},
      {kMaxDocumentSide + 1, 1, 1, false},
      {kMaxDocumentSide, kMaxDocumentSide, 1, false},  // 4 Gpixel
      {INT64_MAX, INT64_MAX, 3, false},
      {10, 10, 0, false},
      {10, 10, 1000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckDeclaredSize(c.width, c.height, c.bands).empty(), c.accepted)
        << c.width << " x " << c.height << " x " << c.bands;
  }
}

TEST(DocumentSourceTest, PlatenScansItsOnePageEveryTime) {
  Folder folder;
  folder.Grey("p1.pgm", 10);
  folder.Grey("p2.pgm", 20);
  DocumentSource source({folder.path()});
  for (int scan = 0; scan < 3; ++scan) EXPECT_EQ(FirstByte(&source, Side(false)), 10);
  // Platen scans take nothing from the feeder.
  EXPECT_EQ(FirstByte(&source, Side(true)), 10);
  EXPECT_EQ(FirstByte(&source, Side(true)), 20);
  EXPECT_FALSE(source.FeederHasSheet());
}

TEST(DocumentSourceTest, FeederTakesTheFolderInNaturalOrderUntilEmptyAndIsRefilled) {
  Folder folder;
  folder.Grey("p10.pgm", 30);
  folder.Grey("p2.pgm", 20);
  folder.Grey("p1.pgm", 10);
  folder.Grey(".hidden.pgm", 99);
  DocumentSource source({folder.path()});
  std::vector<int> simplex;
  while (source.FeederHasSheet()) simplex.push_back(FirstByte(&source, Side(true)));
  EXPECT_EQ(simplex, (std::vector<int>{10, 20, 30}));
  std::string error;
  EXPECT_EQ(FirstByte(&source, Side(true), &error), -1);
  EXPECT_NE(error.find("feeder is empty"), std::string::npos) << error;

  // Duplex: front and back of each sheet; the odd page leaves a blank back.
  source.Load({folder.path()});
  ASSERT_TRUE(source.FeederHasSheet());
  std::vector<int> duplex;
  while (source.FeederHasSheet()) {
    duplex.push_back(FirstByte(&source, Side(true, false)));
    duplex.push_back(FirstByte(&source, Side(true, true)));
  }
  EXPECT_EQ(duplex, (std::vector<int>{10, 20, 30, 255}));
}

TEST(DocumentSourceTest, ABadSheetFailsItsSideAndTheNextOneScans) {
  Folder folder;
  const std::string good = folder.Grey("good.pgm", 40);
  std::ofstream(folder.File("bad.pgm")) << "P5\n30 20\n255\nshort";
  std::ofstream(folder.File("text.pgm")) << "not a picture at all";
  DocumentSource source({folder.File("bad.pgm"), folder.File("text.pgm"), folder.File("missing.pgm"), good});
  for (const char* name : {"bad.pgm", "text.pgm", "missing.pgm"}) {
    std::string error;
    EXPECT_EQ(FirstByte(&source, Side(true), &error), -1) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  EXPECT_EQ(FirstByte(&source, Side(true)), 40);
  // An empty folder holds no platen page.
  Folder empty;
  DocumentSource nothing({empty.path()});
  EXPECT_FALSE(nothing.FeederHasSheet());
  std::string error;
  EXPECT_EQ(FirstByte(&nothing, Side(false), &error), -1);
  EXPECT_NE(error.find("no documents"), std::string::npos) << error;
}

TEST(DocumentSourceTest, AreaIsCutFromTheDocumentWithWhitePaperPastItsEdges) {
  Folder folder;
  // 30 x 20 pixels at 300 dpi, level 50; the request is 40 x 30 from
  // 10 pixels right and 5 down.
  DocumentSource source({folder.Grey("small.pgm", 50)});
  sim::PageRequest request = Side(false);
  request.left_mm = 10 * 25.4 / 300;
  request.top_mm = 5 * 25.4 / 300;
  std::string error;
  std::vector<unsigned char> lines(40 * 30);
  ASSERT_TRUE(source.BeginPage(request, &error)) << error;
  // Asked for in batches, as the scanning thread does.
  for (std::uint32_t y = 0; y < 30; y += 7) {
    ASSERT_TRUE(source.ReadLines(y, std::min<std::uint32_t>(7, 30 - y), 40, lines.data() + y * 40, &error)) << error;
  }
  source.EndPage();
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int expected = (x < 20 && y < 15) ? 50 : 255;
      ASSERT_EQ(lines[y * 40 + x], expected) << x << "," << y;
    }
  }
}

TEST(DocumentSourceTest, PackedLayoutsOfEveryMode) {
  Folder folder;
  const std::string deep = folder.Grey("deep.pgm", 0x1234, 30, 20, 65535);
  const std::string light = folder.Grey("light.pgm", 200);
  struct Case {
    std::string file;
    sim::ScanMode mode;
    std::vector<unsigned char> first_bytes;
  } cases[] = {
      {deep, sim::ScanMode::kGray16, {0x34, 0x12, 0x34, 0x12}},  // 16-bit kept, little-endian
      {deep, sim::ScanMode::kColor48, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
      {deep, sim::ScanMode::kGray, {0x12}},
      {light, sim::ScanMode::kGray16, {200, 200}},  // 8 bits widened by 257
      {light, sim::ScanMode::kColor, {200, 200, 200}},
      {light, sim::ScanMode::kBlackWhite, {0xFF, 0xFF, 0xFF}},  // light grey is white
      {deep, sim::ScanMode::kBlackWhite, {0x00, 0x00, 0x00, 0x03}},  // 30 black pixels, then white paper
  };
  for (const Case& c : cases) {
    DocumentSource source({c.file});
    sim::PageRequest request = Side(false, false, c.mode);
    const std::size_t line_bytes = sim::PackedLineBytes(40, sim::LayoutOf(c.mode));
    std::vector<unsigned char> line(line_bytes);
    std::string error;
    ASSERT_TRUE(source.BeginPage(request, &error)) << error;
    ASSERT_TRUE(source.ReadLines(0, 1, line_bytes, line.data(), &error)) << error;
    EXPECT_EQ(std::vector<unsigned char>(line.begin(), line.begin() + c.first_bytes.size()), c.first_bytes)
        << c.file << " mode " << sim::ModeName(c.mode);
    std::vector<unsigned char> wrong(line_bytes + 1);
    EXPECT_FALSE(source.ReadLines(1, 1, line_bytes + 1, wrong.data(), &error));
    source.EndPage();
  }
}

TEST(DocumentSourceTest, SkippedFilesAreNoticesForTheHookFromTheFirstOn) {
  // "a-notes.txt" is skipped as the source is made (it is the platen's
  // first candidate), "b-readme" only when the feeder reaches it: the
  // hook set after the source was made receives both, once each a load,
  // and nothing goes to stderr.
  Folder folder;
  std::ofstream(folder.File("a-notes.txt")) << "notes\n";
  folder.Grey("b.pgm", 10);
  std::ofstream(folder.File("b-readme")) << "read me\n";
  folder.Grey("c.pgm", 20);
  DocumentSource source({folder.path()});
  std::vector<std::string> notices;
  source.SetNoticeHook([&notices](const std::string& line) { notices.push_back(line); });
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(source.PrepareJob(sim::ScanSettings{}, nullptr));
  EXPECT_EQ(FirstByte(&source, Side(true)), 10);
  EXPECT_EQ(FirstByte(&source, Side(true)), 20);
  EXPECT_FALSE(source.FeederHasSheet());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(notices, (std::vector<std::string>{folder.File("a-notes.txt") + ": not a document, skipped",
                                               folder.File("b-readme") + ": not a document, skipped"}));
}

}  // namespace
}  // namespace korval::documents
