// SPDX-License-Identifier: MIT
// Files and bitmaps that leave ImageDB, read back by readers nobody here
// wrote (Pillow, ImageMagick), and a TIFF written by ImageMagick read by
// ImageDB.
#include <gtest/gtest.h>

#include <korval/global_memory.h>
#include <korval/image_db.h>
#include <korval/result_codes.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagedb/image_db_testing.h"
#include "imagedb/page_model.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

// Checks that images leaving ImageDB decode to the right pixels in Pillow and ImageMagick, and
// that a TIFF from ImageMagick loads. For each page in kReadable, SetUp takes a generated scan
// through allocation, write and transfer, and the test bodies then save the result or take it as a
// DIB. Each reader's output is brought to one text form, a size line and a line of RGB hex, so a
// single string compare covers size and pixels. ExpectedRgb builds the same text from the page
// model.
std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// "width height" and the pixels as 8-bit RGB, top-down, in hex, as Pillow
// decodes the file.
std::string PillowRgb(const std::string& path) {
  std::string output;
  // Each print ends its line, so the output is two lines; the other builders add the same line
  // ends by hand. Converting to RGB gives 1-bit and grey pages three equal bytes per pixel. The
  // path sits in single quotes, so it must not contain one.
  int status = RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "print(im.size[0], im.size[1]); print(im.convert('RGB').tobytes().hex())\" '" +
                              path + "'",
                          &output);
  return status == 0 ? output : "pillow failed";
}

// The same through ImageMagick.
std::string MagickRgb(const std::string& path) {
  std::string size, pixels;
  if (RunCommand("/usr/bin/identify -format '%w %h' '" + path + "'", &size) != 0) return "identify failed";
  // od needs -v here, since it otherwise replaces repeated rows with a star and flat areas would
  // lose pixels. -An leaves out the offsets.
  if (RunCommand("/usr/bin/convert '" + path + "' -depth 8 rgb:- | od -An -v -tx1 | tr -d ' \\n'", &pixels) != 0) {
    return "convert failed";
  }
  return size + "\n" + pixels + "\n";
}

std::string ExpectedRgb(const PageSpec& spec, const ScanLines& scan, const Picture& picture) {
  std::vector<unsigned char> viewer = ViewerPixels(spec, scan);
  std::vector<unsigned char> rgb;
  if (spec.samples == 3) {
    rgb = viewer;
  } else {
    // Grey and 1-bit pages have one viewer byte per pixel, repeated for R, G and B: 0x80 becomes
    // 80 80 80.
    for (unsigned char v : viewer) rgb.insert(rgb.end(), {v, v, v});
  }
  return std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n" + Hex(rgb) + "\n";
}

// Pages a BMP reader understands: 1-bit, 8-bit grey and 24-bit colour.
const PageSpec kReadable[] = {
    {37, 23, 8, 3, 0, 300},
    {61, 19, 1, 1, 1, 600},
    {33, 17, 8, 1, 4, 200},
    {19, 29, 8, 3, 6, 300},
};

class ReadersTest : public ::testing::TestWithParam<int> {
 protected:
  // The order matters: the scan buffer is allocated before lines are written, and the transfer
  // image is taken from the written data. A fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(db_->Initialize(), 0u);
    const PageSpec& spec = kReadable[GetParam()];
    scan_ = MakeScanLines(spec, 31 + GetParam());
    ASSERT_EQ(db_->AllocateScanImageData(spec.width, spec.lines, spec.bits, spec.samples, spec.orientation,
                                         spec.resolution, 0, 1, 1, nullptr),
              0u);
    ASSERT_EQ(db_->WriteScanImageData(scan_.bytes.data(), 0, spec.lines, scan_.pitch), 0u);
    ASSERT_EQ(db_->SetEnableReadXferData(), 0u);
    ASSERT_EQ(db_->SetXferImageFromDataQueue(), 0u);
  }
  const PageSpec& spec() const { return kReadable[GetParam()]; }

  // Members are destroyed in reverse order, so the database goes before the directory that holds
  // its saved files.
  TempDir dir_;
  ScanLines scan_;
  std::unique_ptr<ImageDB> db_ = NewImageDB();
};

TEST_P(ReadersTest, SavedBmpReadsBackInPillowAndImageMagick) {
  std::string path = dir_.File("page.bmp");
  ASSERT_EQ(db_->SaveXferImageData(Wide(path).c_str()), 0u);
  const std::string expected = ExpectedRgb(spec(), scan_, ExpectPicture(spec(), scan_, true));
  EXPECT_EQ(PillowRgb(path), expected);
  EXPECT_EQ(MagickRgb(path), expected);
}

TEST_P(ReadersTest, HandedOutDibIsAPackedBitmapPillowReads) {
  void* handle = nullptr;
  ASSERT_EQ(db_->GetXferImageDataDIBHandle(&handle), 0u);
  std::size_t size = korval_global_size(handle);
  auto* dib = static_cast<const unsigned char*>(korval_global_lock(handle));
  // A file header in front of the packed DIB makes it a BMP file.
  std::uint32_t colours = 0;
  // Offset 32 of the bitmap info header is the count of palette colours.
  std::memcpy(&colours, dib + 32, 4);
  // 14 bytes of file header, 40 of info header and 4 per palette entry come before the pixels: 2
  // colours give 62, none gives 54.
  const std::uint32_t offset = 54 + 4 * colours;
  const std::uint32_t file_size = static_cast<std::uint32_t>(size) + 14;
  std::string file = "BM";
  // File size, reserved zero and pixel offset follow "BM", which makes 14 bytes. They are copied
  // in host byte order, so this needs a little-endian machine.
  for (std::uint32_t v : {file_size, 0u, offset}) file.append(reinterpret_cast<const char*>(&v), 4);
  file.append(reinterpret_cast<const char*>(dib), size);
  korval_global_unlock(handle);
  korval_global_free(handle);
  std::string path = dir_.File("dib.bmp");
  ASSERT_TRUE(WriteFileBytes(path, file));
  EXPECT_EQ(PillowRgb(path), ExpectedRgb(spec(), scan_, ExpectPicture(spec(), scan_, true)));
}

// The range excludes 4, giving indices 0 to 3 into kReadable; a page added there needs a larger
// end here.
INSTANTIATE_TEST_SUITE_P(Pages, ReadersTest, ::testing::Range(0, 4),
                         [](const auto& param_info) { return "Page" + std::to_string(param_info.param); });

TEST(CoreReadersTest, ImageMagickTiffLoadsAndOurTiffReadsInPillow) {
  TempDir dir;
  auto db = NewImageDB();
  ASSERT_EQ(db->Initialize(), 0u);
  // A 6 x 4 colour gradient written by ImageMagick as uncompressed TIFF.
  std::string theirs = dir.File("theirs.tif");
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 6x4 gradient:red-blue -depth 8 -type TrueColor -compress none '" +
                       theirs + "'"),
            0);
  ASSERT_EQ(db->LoadCoreImageData(Wide(theirs).c_str()), 0u);
  CORE_IMAGE_PROPERTY property{};
  ASSERT_EQ(db->GetCoreImageProperty(&property), 0u);
  EXPECT_EQ(property.Width, 6u);
  EXPECT_EQ(property.Height, 4u);
  EXPECT_EQ(property.SamplesPerPixel, 3);
  // 6 x 4 pixels of 3 bytes make 72, with no padding between rows.
  std::vector<unsigned char> pixels(72);
  ASSERT_EQ(db->ReadCoreImageBuffer(pixels.data(), 0, 72), 0u);
  EXPECT_EQ(PillowRgb(theirs), "6 4\n" + Hex(pixels) + "\n");

  // Saved again by us, Pillow sees the same pixels.
  std::string ours = dir.File("ours.tif");
  ASSERT_EQ(db->SaveCoreImageData(Wide(ours).c_str()), 0u);
  EXPECT_EQ(PillowRgb(ours), "6 4\n" + Hex(pixels) + "\n");
}

}  // namespace
}  // namespace korval::testing
