// SPDX-License-Identifier: MIT
// A PDF page as a scan side: poppler interprets the page once for a page
// that fits one band (A4 up to about 400 dpi) and once a band above; only
// the scan's area is drawn and checked against the size bound, so a 50 mm
// area of an A4 page at the film unit's 2400 dpi scans; and messages give
// resolutions as users write them. The fixture is a PDF written here: an
// A4 page with a black square 1 inch from its top-left corner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "documents/pdf_page_image.h"
#include "documents/rendered_page.h"
#include "sim/scan_settings.h"

namespace korval::documents {
namespace {

class PdfFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korval-pdf-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/page.pdf";
    // A4; a black square of one inch, its top-left corner one inch from the
    // page's (PDF counts from the bottom: 841.89 - 72 - 72).
    const std::string content = "0 0 0 rg 72 697.89 72 72 re f\n";
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Contents 4 0 R>>",
        "<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "endstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < objects.size(); ++k) {
      offsets.push_back(pdf.size());
      pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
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

TEST_F(PdfFixture, APageIsInterpretedOnceABandAndOnceWhenItFitsOne) {
  struct Case {
    std::uint32_t dpi;
    std::uint64_t interpretations;
  } cases[] = {{150, 1}, {300, 1}, {600, 3}};
  for (const Case& c : cases) {
    const std::uint64_t before = PdfPageInterpretations();
    std::string error;
    // Inside the square (1.5 inch from the corner), and outside it.
    const int in = static_cast<int>(c.dpi * 3 / 2), out = static_cast<int>(c.dpi / 2);
    EXPECT_EQ(Scan(Area(c.dpi, 210, 297), {{in, in}, {out, out}}, &error), (std::vector<int>{0, 255}))
        << c.dpi << " dpi: " << error;
    EXPECT_EQ(PdfPageInterpretations() - before, c.interpretations) << c.dpi << " dpi";
  }
}

TEST_F(PdfFixture, OnlyTheScannedAreaIsDrawnAndChecked) {
  // The film unit's 2400 dpi: the whole A4 page would be 557 Mpixel, over
  // the bound; a 50 mm area of it is 22 Mpixel. From 20 mm right and down,
  // the square (25.4 .. 50.8 mm) starts 5.4 mm into the area.
  std::string error;
  const sim::PageRequest film = Area(2400, 50, 50, 20, 20);
  const int inside = static_cast<int>(10.0 * 2400 / 25.4), before = static_cast<int>(3.0 * 2400 / 25.4);
  EXPECT_EQ(Scan(film, {{inside, inside}, {before, before}}, &error), (std::vector<int>{0, 255})) << error;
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
