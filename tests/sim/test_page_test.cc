// SPDX-License-Identifier: MIT
// The simulated scanner's test pages: every line of one class renders to
// the same bytes, so the scanning thread may render a class once and copy
// it, in every mode and for pages small enough that regions collapse.
#include "sim/test_page.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace korval::sim {
namespace {

struct PageCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t page;
};

class TestPageLineClassTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(TestPageLineClassTest, LinesOfOneClassAreTheSameBytes) {
  const PageCase& c = GetParam();
  for (ScanMode mode : {ScanMode::kBlackWhite, ScanMode::kGray, ScanMode::kGray16, ScanMode::kColor,
                        ScanMode::kColor48}) {
    TestPage picture(c.width, c.height, mode, c.page);
    std::map<std::uint32_t, std::vector<unsigned char>> first_of_class;
    std::vector<unsigned char> line(picture.BytesPerLine());
    for (std::uint32_t y = 0; y < c.height; ++y) {
      const std::uint32_t line_class = picture.LineClass(y);
      ASSERT_LT(line_class, TestPage::kLineClasses);
      picture.RenderLine(y, line.data());
      auto [it, inserted] = first_of_class.emplace(line_class, line);
      if (!inserted) {
        ASSERT_EQ(line, it->second) << "mode " << static_cast<int>(mode) << " line " << y;
      }
    }
    if (c.height >= 100) {
      EXPECT_EQ(first_of_class.size(), TestPage::kLineClasses);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TestPageLineClassTest,
                         ::testing::Values(PageCase{"A4At100Dpi", 827, 1169, 1}, PageCase{"LaterPage", 827, 1169, 4},
                                           PageCase{"Landscape", 700, 300, 2}, PageCase{"Tiny", 9, 7, 1},
                                           PageCase{"OneLine", 40, 1, 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korval::sim
