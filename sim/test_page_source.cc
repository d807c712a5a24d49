// SPDX-License-Identifier: MIT
#include <cstring>
#include <optional>
#include <vector>

#include "sim/page_source.h"

namespace korval::sim {

namespace {

// Serves a page line by line from a cache with one slot per line class. BeginPage must come before
// ReadLines, and after EndPage reads fail until the next BeginPage.
class TestPageSource : public PageSource {
 public:
  bool BeginPage(const PageRequest& request, std::string*) override {
    picture_.emplace(request.width_pixels, request.height_lines, request.mode, request.page, request.back);
    // Empties the slots of the previous page, whose width, mode or patches may differ; an empty
    // slot means its class is not rendered yet.
    rendered_.assign(TestPage::kLineClasses, {});
    return true;
  }

  bool ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                 std::string* error) override {
    if (!picture_ || line_bytes != picture_->BytesPerLine()) {
      *error = "the test page was asked for lines it was not prepared for";
      return false;
    }
    // Lines of one class are the same bytes: each is rendered once a page.
    for (std::uint32_t i = 0; i < count; ++i) {
      std::vector<unsigned char>& line = rendered_[picture_->LineClass(first + i)];
      if (line.empty()) {
        line.resize(line_bytes);
        picture_->RenderLine(first + i, line.data());
      }
      std::memcpy(out + i * line_bytes, line.data(), line_bytes);
    }
    return true;
  }

  // The cached lines stay in memory until the next BeginPage, but ReadLines cannot serve them
  // because it tests picture_ first.
  void EndPage() override { picture_.reset(); }

 private:
  std::optional<TestPage> picture_;
  std::vector<std::vector<unsigned char>> rendered_;
};

}  // namespace

std::unique_ptr<PageSource> MakeTestPageSource() { return std::make_unique<TestPageSource>(); }

}  // namespace korval::sim
