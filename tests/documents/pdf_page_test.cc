// SPDX-License-Identifier: MIT
// A PDF page as a scan side: poppler interprets a page once at any
// resolution (a page too heavy to record once a band, with the same
// pixels); the bands' seams do not show (the page equals pdftocairo's
// drawing of it whole); only the scan's area is drawn and checked against
// the size bound, so a 50 mm area of an A4 page at the film unit's 2400 dpi
// scans; and messages give resolutions as users write them. The fixtures
// are PDFs written here: an A4 page with a black square 1 inch from its
// top-left corner, and Letter pages drawn across the bands' seams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "documents/pdf_page_image.h"
#include "documents/rendered_page.h"
#include "sim/scan_settings.h"

// Under LeakSanitizer: fontconfig keeps what poppler's lookup of a
// substitute for Helvetica allocated (the text of the seam test's page)
// until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace korval::documents {
namespace {

// A PDF of one page whose `objects` are numbered from 4 (1 is the
// catalog, 2 the page tree, 3 the page, `page` its dictionary's entries
// after the parent).
std::string MakePdf(const std::string& page, const std::vector<std::string>& objects) {
  std::vector<std::string> all = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                  "<</Type/Page/Parent 2 0 R" + page + ">>"};
  all.insert(all.end(), objects.begin(), objects.end());
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < all.size(); ++k) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(k + 1) + " 0 obj\n" + all[k] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<</Size " + std::to_string(all.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string Stream(const std::string& data, const std::string& entries = "") {
  return "<</Length " + std::to_string(data.size()) + entries + ">>stream\n" + data + "\nendstream";
}

class PdfFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korval-pdf-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/page.pdf";
    // A4; a black square of one inch, its top-left corner one inch from the
    // page's (PDF counts from the bottom: 841.89 - 72 - 72).
    const std::string content = "0 0 0 rg 72 697.89 72 72 re f\n";
    const std::string pdf = MakePdf("/MediaBox[0 0 595.28 841.89]/Contents 4 0 R", {Stream(content)});
    std::ofstream(path_, std::ios::binary) << pdf;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // A grey request of `width_mm` x `height_mm` from (`left_mm`, `top_mm`).
  static sim::PageRequest Area(std::uint32_t dpi, double width_mm, double height_mm, double left_mm = 0,
                               double top_mm = 0) {
    sim::PageRequest request;
    request.dpi = dpi;
    request.mode = sim::ScanMode::kGray;
    request.width_pixels = static_cast<std::uint32_t>(width_mm * dpi / 25.4 + 0.5);
    request.height_lines = static_cast<std::uint32_t>(height_mm * dpi / 25.4 + 0.5);
    request.left_mm = left_mm;
    request.top_mm = top_mm;
    return request;
  }

  // Reads every line of `request` in batches of 64 as the scanning thread
  // does; the sample at (`x`, `y`) of each point asked for.
  std::vector<int> Scan(const sim::PageRequest& request, const std::vector<std::pair<int, int>>& points,
                        std::string* error) {
    RenderedPage page;
    if (!page.Open(path_, 1, request, error)) return {};
    std::vector<unsigned char> lines(static_cast<std::size_t>(request.width_pixels) * 64);
    std::vector<int> samples(points.size(), -1);
    for (std::uint32_t y = 0; y < request.height_lines; y += 64) {
      const std::uint32_t count = std::min<std::uint32_t>(64, request.height_lines - y);
      if (!page.ReadLines(y, count, request.width_pixels, lines.data(), error)) return {};
      for (std::size_t k = 0; k < points.size(); ++k) {
        const auto [px, py] = points[k];
        if (py >= static_cast<int>(y) && py < static_cast<int>(y + count)) {
          samples[k] = lines[(py - y) * request.width_pixels + px];
        }
      }
    }
    return samples;
  }

  std::string folder_, path_;
};

TEST_F(PdfFixture, APageIsInterpretedOnceAtAnyResolution) {
  // Recorded once; with no budget for a recording, once to find that out
  // and then once a band (a page up to 400 dpi is one band, three at 600).
  struct Case {
    std::size_t budget;
    std::uint32_t dpi;
    std::uint64_t interpretations;
  } cases[] = {{std::size_t{128} << 20, 150, 1}, {std::size_t{128} << 20, 300, 1}, {std::size_t{128} << 20, 600, 1},
               {0, 150, 2},                      {0, 300, 2},                      {0, 600, 4}};
  for (const Case& c : cases) {
    SetPdfRecordingBudget(c.budget);
    const std::uint64_t before = PdfPageInterpretations();
    std::string error;
    // Inside the square (1.5 inch from the corner), and outside it.
    const int in = static_cast<int>(c.dpi * 3 / 2), out = static_cast<int>(c.dpi / 2);
    EXPECT_EQ(Scan(Area(c.dpi, 210, 297), {{in, in}, {out, out}}, &error), (std::vector<int>{0, 255}))
        << c.dpi << " dpi: " << error;
    EXPECT_EQ(PdfPageInterpretations() - before, c.interpretations) << c.dpi << " dpi, budget " << c.budget;
  }
  SetPdfRecordingBudget(std::size_t{128} << 20);
}

// The bands of a page, recorded and replayed or drawn one by one, are
// pdftocairo's drawing of the page whole, and so show no seams.
class SeamFixture : public PdfFixture {
 protected:
  void SetUp() override {
    PdfFixture::SetUp();
    ASSERT_EQ(VIPS_INIT("documents_pdf_test"), 0);
  }
  // The window `window` of `pdf` (a Letter page: 5100 x 6600 pixels at
  // 600 dpi) as OpenPdfPage draws it with a recording budget of `budget`.
  VipsImage* Drawn(const std::string& pdf, std::size_t budget, int dpi = 600,
                   const PdfWindow& window = {0, 0, 5100, 6600}) {
    SetPdfRecordingBudget(budget);
    PdfWindow got;
    std::string error;
    VipsImage* image = OpenPdfPage(pdf, 0, dpi, window, &got, &error);
    SetPdfRecordingBudget(std::size_t{128} << 20);
    if (image == nullptr) ADD_FAILURE() << error;
    return image;
  }
  // pdftocairo's drawing of the whole page at 600 dpi.
  VipsImage* Reference(const std::string& pdf) {
    const std::string out = folder_ + "/reference";
    const std::string command = "/usr/bin/pdftocairo -png -r 600 -singlefile '" + pdf + "' '" + out + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "pdftocairo failed";
      return nullptr;
    }
    VipsImage* image = vips_image_new_from_file((out + ".png").c_str(), nullptr);
    if (image == nullptr) ADD_FAILURE() << vips_error_buffer();
    if (image != nullptr && image->Bands == 4) {
      VipsImage* colour = nullptr;
      if (vips_extract_band(image, &colour, 0, "n", 3, nullptr) != 0) colour = nullptr;
      g_object_unref(image);
      image = colour;
    }
    return image;
  }
  // "same", or by how much and where a sample of `a` and `b` differ most
  // (taking both images); "cannot compare" when their sizes differ.
  static std::string Difference(VipsImage* a, VipsImage* b) {
    std::string result = "cannot compare";
    VipsImage *difference = nullptr, *size = nullptr;
    double largest = -1;
    int x = -1, y = -1;
    if (a != nullptr && b != nullptr && a->Xsize == b->Xsize && a->Ysize == b->Ysize && a->Bands == b->Bands &&
        vips_subtract(a, b, &difference, nullptr) == 0 && vips_abs(difference, &size, nullptr) == 0 &&
        vips_max(size, &largest, "x", &x, "y", &y, nullptr) == 0) {
      result = largest == 0 ? "same" : "differ by " + std::to_string(largest) + " at (" + std::to_string(x) +
                                           ", " + std::to_string(y) + ")";
    }
    for (VipsImage* image : {a, b, difference, size}) {
      if (image != nullptr) g_object_unref(image);
    }
    return result;
  }
};

TEST_F(SeamFixture, BandsShowNoSeams) {
  // Replayed bands are 512 lines at 600 dpi on Letter, drawn bands 3289:
  // thin lines and circles straddle each seam, with slanted strokes and
  // text across them all.
  std::vector<int> seams = {3289, 6578};
  for (int line = 512; line < 6600; line += 512) seams.push_back(line);
  std::string content = "0.1 w 0 0 0 RG\n";
  for (int seam : seams) {
    const double y = 792.0 - seam * 72.0 / 600;
    char ops[400];
    std::snprintf(ops, sizeof ops,
                  "20 %.3f m 592 %.3f l S 0.8 0.1 0.1 rg 100 %.3f m 100 %.3f 130 %.3f 130 %.3f c "
                  "130 %.3f 100 %.3f 100 %.3f c f 0 0 0 RG\n",
                  y + 0.04, y + 0.04, y, y + 16, y + 16, y, y - 16, y - 16, y);
    content += ops;
  }
  content += "0.7 w 0 0.5 0.2 RG 20 20 m 592 772 l S 20 772 m 592 20 l S 306 10 m 300 782 l S\n";
  content += "BT /F1 30 Tf 0 0 0 rg 1 0 0.3 1 40 690 Tm (Seams Hamburgefonts 0123) Tj ET\n";
  const std::string vector = folder_ + "/vector.pdf";
  std::ofstream(vector, std::ios::binary)
      << MakePdf("/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>",
                 {Stream(content), "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"});
  EXPECT_EQ(Difference(Drawn(vector, std::size_t{128} << 20), Reference(vector)), "same") << "replayed";
  EXPECT_EQ(Difference(Drawn(vector, 0), Reference(vector)), "same") << "drawn band by band";

  // A picture, a transparency group and a luminosity soft mask across the
  // seams: at 300 dpi (bands of 822 lines) the page equals its window from
  // 411 lines down, whose seams fall elsewhere on the page. (The picture is
  // drawn pixel for pixel: a resampled one differs by a level here and
  // there with the window's origin, in one drawing as in bands.)
  std::string picture;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      picture += static_cast<char>(x * 3 % 256);
      picture += static_cast<char>(y % 256);
      picture += static_cast<char>((x ^ y) % 256);
    }
  }
  const std::string mixed = folder_ + "/mixed.pdf";
  std::ofstream(mixed, std::ios::binary) << MakePdf(
      "/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</ExtGState<</G1 5 0 R>>/XObject<</Fm1 6 0 R/Im1 8 0 R>>>>",
      {Stream("q /G1 gs 1 0 0 rg 100 300 300 300 re f Q q 0 0 1 rg 0.5 0 0 0.5 0 0 cm /Fm1 Do Q "
              "q 72 0 0 48 100.32 360 cm /Im1 Do Q"),
       "<</Type/ExtGState/SMask<</S/Luminosity/G 7 0 R>>>>",
       Stream("0 1 0 rg 200 200 400 400 re f 1 0 1 rg 300 300 400 400 re f",
              "/Type/XObject/Subtype/Form/BBox[0 0 800 800]/Group<</S/Transparency/I true>>"),
       Stream("q 0 0 0 rg 0 0 612 792 re f 1 1 1 rg 150 350 200 200 re f 0.5 g 250 250 250 250 re f Q",
              "/Type/XObject/Subtype/Form/BBox[0 0 612 792]/Group<</S/Transparency/CS/DeviceRGB>>"),
       Stream(picture, "/Type/XObject/Subtype/Image/Width 300/Height 200/ColorSpace/DeviceRGB"
                       "/BitsPerComponent 8/Interpolate true")});
  VipsImage* whole = Drawn(mixed, std::size_t{128} << 20, 300, {0, 0, 2550, 3300});
  VipsImage* lower = Drawn(mixed, std::size_t{128} << 20, 300, {0, 411, 2550, 3300 - 411});
  VipsImage* cut = nullptr;
  if (whole == nullptr || vips_crop(whole, &cut, 0, 411, 2550, 3300 - 411, nullptr) != 0) cut = nullptr;
  if (whole != nullptr) g_object_unref(whole);
  EXPECT_EQ(Difference(cut, lower), "same");
}

TEST_F(PdfFixture, OnlyTheScannedAreaIsDrawnAndChecked) {
  // The film unit's 2400 dpi: the whole A4 page would be 557 Mpixel, over
  // the bound; a 50 mm area of it is 22 Mpixel. From 20 mm right and down,
  // the square (25.4 .. 50.8 mm) starts 5.4 mm into the area.
  std::string error;
  const sim::PageRequest film = Area(2400, 50, 50, 20, 20);
  const int inside = static_cast<int>(10.0 * 2400 / 25.4), before = static_cast<int>(3.0 * 2400 / 25.4);
  const std::uint64_t interpretations = PdfPageInterpretations();
  EXPECT_EQ(Scan(film, {{inside, inside}, {before, before}}, &error), (std::vector<int>{0, 255})) << error;
  EXPECT_EQ(PdfPageInterpretations() - interpretations, 1u);
  // An area past the page's edge is white paper.
  EXPECT_EQ(Scan(Area(300, 20, 20, 200, 280), {{100, 100}}, &error), (std::vector<int>{255})) << error;
  // Too large an area is refused with the resolution as users write it.
  RenderedPage page;
  sim::PageRequest whole = Area(2400, 210, 297);
  EXPECT_FALSE(page.Open(path_, 1, whole, &error));
  EXPECT_NE(error.find("page.pdf: the area at 2400 dpi: "), std::string::npos) << error;
}

}  // namespace
}  // namespace korval::documents
