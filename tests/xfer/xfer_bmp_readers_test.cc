// SPDX-License-Identifier: MIT
// Saved BMP files as Pillow and ImageMagick read them: for every
// orientation, bilevel, 8-bit grey and 24-bit RGB in both sample orders,
// the colours they report equal the model's picture.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "imagedb/xfer_image_data.h"
#include "support/temp_dir.h"
#include "xfer/picture_model.h"
#include "xfer/xfer_test_support.h"

namespace korval::testing {
namespace {

// Checks saved BMP files by having two independent readers decode them and comparing raw RGB bytes
// with the model's. Each test case writes eight files, one per orientation, into one temporary
// folder. Pillow then converts them all in a single run, while ImageMagick is run file by file
// inside the checking loop, so the Pillow step has to come first. Both readers must match the same
// expected bytes, and the reported sizes are compared as text.
constexpr std::uint32_t kPixels = 13;
constexpr std::uint32_t kLines = 7;

// Writes each file's pixels as RGB bytes to "<file>.pil" and prints
// "<width> <height>" per file.
constexpr char kPillowScript[] =
    "import sys\n"
    "from PIL import Image\n"
    "for path in sys.argv[1:]:\n"
    "    image = Image.open(path)\n"
    "    image.load()\n"
    "    open(path + '.pil', 'wb').write(image.convert('RGB').tobytes())\n"
    "    print(image.size[0], image.size[1])\n";

// Gives the model's bytes the type ReadFileBytes results are compared with; zero bytes survive
// because the string is built from a range.
std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

using ReaderCase = std::tuple<PixelFormat, bool /*swap*/>;

class BmpReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(BmpReaderTest, PillowAndImageMagickSeeTheExpectedPicture) {
  const auto [format, swap] = GetParam();
  TempDir dir;
  PictureModel model(format, kPixels, kLines);
  std::vector<std::string> paths;
  for (std::uint32_t orientation = 0; orientation < 8; ++orientation) {
    XferImageData image;
    // Batches of 3 split the 7 lines into 3, 3 and 1, so the last one is short.
    ASSERT_EQ(AllocateAndWrite(image, model, orientation, swap, 1, L"", 3), 0u);
    image.SetCompleteFlag(1);
    paths.push_back(dir.File("code" + std::to_string(orientation) + ".bmp"));
    ASSERT_EQ(image.SaveToFile(Wide(paths.back()).c_str()), 0u);
  }

  // The shell expands the variable inside double quotes, so the script's own quotes and newlines
  // reach Python as one unchanged argument.
  std::string command = "/usr/bin/python3 -c \"$KORVAL_PIL_SCRIPT\"";
  for (const std::string& path : paths) command += " '" + path + "'";
  ASSERT_EQ(::setenv("KORVAL_PIL_SCRIPT", kPillowScript, 1), 0);
  std::string sizes;
  ASSERT_EQ(RunCommand(command, &sizes), 0) << sizes;

  std::string expected_sizes;
  for (std::uint32_t orientation = 0; orientation < 8; ++orientation) {
    const std::string& path = paths[orientation];
    const std::uint32_t w = model.StoredWidth(orientation);
    const std::uint32_t h = model.StoredHeight(orientation);
    // Built in the order the paths were passed, since Pillow's output holds one line per file in
    // that order.
    expected_sizes += std::to_string(w) + " " + std::to_string(h) + "\n";
    std::string expected = Bytes(model.ReaderRgb(orientation, swap));
    EXPECT_EQ(ReadFileBytes(path + ".pil"), expected) << "Pillow, code " << orientation;

    std::string identify;
    ASSERT_EQ(RunCommand("/usr/bin/identify -format '%w %h' '" + path + "'", &identify), 0);
    EXPECT_EQ(identify, std::to_string(w) + " " + std::to_string(h)) << "ImageMagick, code " << orientation;
    // Raw 8-bit RGB has no header or row padding, so each output is 13 * 7 * 3 = 273 bytes, the
    // same form as the .pil file.
    ASSERT_EQ(RunCommand("/usr/bin/convert '" + path + "' -depth 8 'rgb:" + path + ".im'"), 0);
    EXPECT_EQ(ReadFileBytes(path + ".im"), expected) << "ImageMagick, code " << orientation;
  }
  EXPECT_EQ(sizes, expected_sizes);
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpReaderTest,
                         ::testing::Combine(::testing::Values(kBilevel, kGrey8, kRgb24), ::testing::Bool()),
                         [](const auto& case_info) {
                           return std::string(std::get<0>(case_info.param).name) +
                                  (std::get<1>(case_info.param) ? "_swap" : "_noswap");
                         });

}  // namespace
}  // namespace korval::testing
