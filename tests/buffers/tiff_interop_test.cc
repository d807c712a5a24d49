// SPDX-License-Identifier: MIT
// Core image TIFF files against readers and writers that nobody here
// wrote: libtiff's tiffinfo and tiffdump, Pillow and ImageMagick read every
// file we save with the exact pixels, resolutions and tags; files that
// Pillow, libtiff (raw2tiff) and ImageMagick write load with the exact
// pixels.
#include <korval/core_image_data.h>
#include <korval/result_codes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "support/temp_dir.h"
#include "test_images.h"

namespace {

using korval::testing::FillImage;
using korval::testing::ImageBytes;
using korval::testing::MakeProperty;
using korval::testing::ReadFileBytes;
using korval::testing::RunCommand;
using korval::testing::TempDir;
using korval::testing::Wide;
using korval::testing::WriteFileBytes;

// Checks the image class against outside TIFF programs in both directions. For reading, SaveImage
// fills and saves a patterned image, a tool run through the shell reports on the file or decodes
// it, and the test compares that text or those pixels with the bytes SaveImage returned. For
// writing, a test hands raw patterned bytes to a tool, has it wrap them in a TIFF and passes the
// result to LoadImage. The format under test comes from GetParam(), and files live in a temporary
// directory of the test's own. The size 37 x 23 is spelled out in commands and expected texts as
// well as in the constants, so these must change together.
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kConvert[] = "/usr/bin/convert";
constexpr char kTiffinfo[] = "/usr/bin/tiffinfo";
constexpr char kTiffdump[] = "/usr/bin/tiffdump";
constexpr char kRaw2tiff[] = "/usr/bin/raw2tiff";

// Prints "mode width height dpi_x dpi_y" and writes the decoded pixels.
constexpr char kPillowRead[] = R"(import sys
from PIL import Image
image = Image.open(sys.argv[1])
dpi = image.info.get("dpi", (0, 0))
print(image.mode, image.size[0], image.size[1], round(dpi[0]), round(dpi[1]))
open(sys.argv[2], "wb").write(image.tobytes())
)";

// Saves raw pixels as an uncompressed TIFF at 300 x 150 dpi.
constexpr char kPillowWrite[] = R"(import sys
from PIL import Image
mode, width, height, raw, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
Image.frombytes(mode, (width, height), open(raw, "rb").read()).save(out, dpi=(300, 150))
)";

// Keeps the shell from splitting or expanding a path. A single quote inside the text is not
// escaped, so paths passed here must not contain one.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Standard error is merged into the output, so a tool's warnings can be searched for and its error
// text appears in the failure message. A non-zero exit status fails the test but does not stop it;
// the caller still gets whatever was printed.
std::string RunTool(const std::string& command) {
  std::string output;
  int status = RunCommand(command + " 2>&1", &output);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return output;
}

// Copies by range rather than as a C string, so zero bytes among the pixels are kept.
std::string AsString(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes of "Strip 0:" in the hex dump of `tiffinfo -d`.
std::string StripBytes(const std::string& dump) {
  // The label is 8 characters long, and everything after it is read as hex bytes separated by
  // white space: "0a ff" becomes the two bytes 0x0A and 0xFF. This needs strip 0 to be the last
  // thing in the dump, because std::stoi throws on a word such as "Strip". Without the label the
  // result is empty and the caller's comparison with the pixels fails.
  std::size_t start = dump.find("Strip 0:");
  if (start == std::string::npos) return "";
  std::istringstream hex(dump.substr(start + 8));
  std::string bytes;
  std::string token;
  while (hex >> token) bytes.push_back(static_cast<char>(std::stoi(token, nullptr, 16)));
  return bytes;
}

// One pixel format together with the name each tool has for it. A wrong name shows up as a failed
// command or a text mismatch, not as a compile error.
struct Format {
  const char* name;
  std::uint16_t samples, bits;
  const char* pillow_mode;   // what Pillow reads and writes
  const char* magick_map;    // ImageMagick's raw pixel layout
  const char* photometric;   // as tiffinfo names it
};

// The order matters: PillowWriterTest picks the first three rows by index, so the format that
// Pillow does not write has to stay behind them.
const Format kFormats[] = {
    {"Grey8", 1, 8, "L", "gray", "min-is-black"},
    {"Grey16", 1, 16, "I;16", "gray", "min-is-black"},
    {"Rgb8", 3, 8, "RGB", "rgb", "RGB color"},
    // Pillow reads 16-bit RGB as 8-bit RGB (the high byte of each sample)
    // and does not write it.
    {"Rgb16", 3, 16, "RGB", "rgb", "RGB color"},
};

// Width and height differ, so swapped dimensions are noticed. A Grey8 row of 37 bytes is no
// multiple of 2 or 4, so row padding would shift the pixels and be noticed too.
constexpr std::uint32_t kWidth = 37;
constexpr std::uint32_t kHeight = 23;

// The helpers return values, and gtest's ASSERT macros work only in functions returning void, so
// they use EXPECT. After a failure in a helper the test therefore runs on with what it got.
class TiffInteropTest : public ::testing::TestWithParam<Format> {
 protected:
  // Saves a 37 x 23 image at 300 x 150 dpi; returns its pixels.
  std::vector<unsigned char> SaveImage(const std::string& path, std::uint32_t width = kWidth,
                                       std::uint32_t height = kHeight) {
    CoreImageData image;
    // The two resolutions differ so that exchanged axes cannot pass.
    std::vector<unsigned char> pixels =
        FillImage(&image, MakeProperty(width, height, GetParam().samples, GetParam().bits, 300, 150), 17);
    // FillImage signals failure with an empty vector.
    EXPECT_FALSE(pixels.empty());
    EXPECT_EQ(image.Save(Wide(path).c_str()), 0u);
    return pixels;
  }

  // Loads `path` and checks the geometry; returns the pixels.
  std::vector<unsigned char> LoadImage(const std::string& path, std::uint32_t resolution_x,
                                       std::uint32_t resolution_y) {
    // Callers pass the resolution they expect because it depends on the writer; 0, 0 stands for a
    // file that stores none. ImageBytes returns an empty vector when the read fails, which the
    // caller's comparison then reports.
    CoreImageData image;
    EXPECT_EQ(image.Load(Wide(path).c_str()), 0u) << path;
    CORE_IMAGE_PROPERTY property;
    image.GetCoreImageProperty(&property);
    EXPECT_EQ(property.Width, kWidth);
    EXPECT_EQ(property.Height, kHeight);
    EXPECT_EQ(property.SamplesPerPixel, GetParam().samples);
    EXPECT_EQ(property.BitsPerSample, GetParam().bits);
    EXPECT_EQ(property.ResolutionX, resolution_x);
    EXPECT_EQ(property.ResolutionY, resolution_y);
    EXPECT_EQ(image.CheckBuffer(), 0);
    return ImageBytes(&image);
  }

  // Raw pixels of ImageMagick's reading of `path`, little-endian samples.
  std::string MagickPixels(const TempDir& dir, const std::string& path) {
    // The "gray:" or "rgb:" prefix makes convert write bare samples without a header. The depth
    // fixes the bytes per sample, and LSB puts the low byte of a 16-bit sample first, as in the
    // image buffer. The shell joins the prefix and the quoted path into one argument.
    std::string raw = dir.File("magick.raw");
    RunTool(std::string(kConvert) + " " + Quote(path) + " -depth " + std::to_string(GetParam().bits) + " -endian LSB " +
        GetParam().magick_map + ":" + Quote(raw));
    return ReadFileBytes(raw);
  }
};

TEST_P(TiffInteropTest, TiffinfoReadsOurTagsAndPixels) {
  const Format& format = GetParam();
  TempDir dir;
  std::string path = dir.File("ours.tif");
  std::vector<unsigned char> pixels = SaveImage(path);
  std::string info = RunTool(std::string(kTiffinfo) + " " + Quote(path));
  // libtiff prints warnings to standard error; they are visible here only because RunTool merges
  // the streams.
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  for (const std::string& line : {std::string("Image Width: 37 Image Length: 23"),
                                  std::string("Resolution: 300, 150 pixels/inch"),
                                  "Bits/Sample: " + std::to_string(format.bits), std::string("Compression Scheme: None"),
                                  "Photometric Interpretation: " + std::string(format.photometric),
                                  "Samples/Pixel: " + std::to_string(format.samples), std::string("Rows/Strip: 23"),
                                  std::string("Planar Configuration: single image plane")}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }
  // StripBytes handles one strip only, which the "Rows/Strip: 23" line above has confirmed for an
  // image 23 rows high.
  EXPECT_EQ(StripBytes(RunTool(std::string(kTiffinfo) + " -d " + Quote(path))), AsString(pixels));

  std::string dump = RunTool(std::string(kTiffdump) + " " + Quote(path));
  std::string bits = std::to_string(format.bits);
  // RGB pixels start 6 bytes later. Three SHORT depths take 6 bytes, too many for the 4-byte value
  // field of a directory entry, so they are stored outside it; a single depth fits inside.
  std::string data_offset = format.samples == 3 ? "192" : "186";
  // tiffdump shows the stored form of each entry as name, tag number, type and count<values>. This
  // pins down what tiffinfo hides, such as dimensions stored as SHORT when they fit. Unit 2 is the
  // inch.
  for (const std::string& line :
       {std::string("Magic: 0x4949 <little-endian>"), std::string("ImageWidth (256) SHORT (3) 1<37>"),
        std::string("ImageLength (257) SHORT (3) 1<23>"),
        format.samples == 3 ? "BitsPerSample (258) SHORT (3) 3<" + bits + " " + bits + " " + bits + ">"
                            : "BitsPerSample (258) SHORT (3) 1<" + bits + ">",
        "StripOffsets (273) LONG (4) 1<" + data_offset + ">",
        "StripByteCounts (279) LONG (4) 1<" + std::to_string(pixels.size()) + ">",
        std::string("XResolution (282) RATIONAL (5) 1<300>"), std::string("YResolution (283) RATIONAL (5) 1<150>"),
        std::string("ResolutionUnit (296) SHORT (3) 1<2>")}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  }
}

TEST_P(TiffInteropTest, PillowReadsOurPixelsAndResolution) {
  const Format& format = GetParam();
  TempDir dir;
  std::string path = dir.File("ours.tif");
  std::vector<unsigned char> pixels = SaveImage(path);
  std::string script = dir.File("read.py");
  ASSERT_TRUE(WriteFileBytes(script, kPillowRead));
  std::string decoded = dir.File("pillow.raw");
  std::string summary = RunTool(std::string(kPython) + " " + Quote(script) + " " + Quote(path) + " " + Quote(decoded));
  // The whole output is compared, so a Python warning on standard error would fail the test as
  // well.
  EXPECT_EQ(summary, std::string(format.pillow_mode) + " 37 23 300 150\n");
  std::string expected = AsString(pixels);
  if (format.samples == 3 && format.bits == 16) {
    expected.clear();
    // Samples are little-endian, so the high bytes are at the odd offsets: the pair 34 12 leaves
    // 12. The 5106 bytes of the image shrink to 2553.
    for (std::size_t i = 1; i < pixels.size(); i += 2) expected.push_back(static_cast<char>(pixels[i]));
  }
  EXPECT_EQ(ReadFileBytes(decoded), expected);
}

TEST_P(TiffInteropTest, ImageMagickReadsOurPixels) {
  TempDir dir;
  std::string path = dir.File("ours.tif");
  std::vector<unsigned char> pixels = SaveImage(path);
  EXPECT_EQ(MagickPixels(dir, path), AsString(pixels));
}

// The formats Pillow writes: all but 16-bit RGB.
class PillowWriterTest : public TiffInteropTest {};

TEST_P(PillowWriterTest, LoadsWhatPillowWrites) {
  const Format& format = GetParam();
  TempDir dir;
  // The product is formed before the division by 8: Grey16 gives 37 * 23 * 1 * 16 / 8 = 1702
  // bytes.
  std::vector<unsigned char> pixels = korval::testing::Pattern(kWidth * kHeight * format.samples * format.bits / 8, 23);
  std::string raw = dir.File("pixels.raw");
  ASSERT_TRUE(WriteFileBytes(raw, AsString(pixels)));
  std::string script = dir.File("write.py");
  ASSERT_TRUE(WriteFileBytes(script, kPillowWrite));
  std::string path = dir.File("pillow.tif");
  // The mode is quoted because the shell would end the command at the semicolon of "I;16". The
  // arguments follow the order in which kPillowWrite unpacks them.
  RunTool(std::string(kPython) + " " + Quote(script) + " '" + format.pillow_mode + "' 37 23 " + Quote(raw) + " " +
      Quote(path));
  EXPECT_EQ(LoadImage(path, 300, 150), pixels);
}

TEST_P(TiffInteropTest, LoadsWhatLibtiffWrites) {
  const Format& format = GetParam();
  TempDir dir;
  std::vector<unsigned char> pixels = korval::testing::Pattern(kWidth * kHeight * format.samples * format.bits / 8, 29);
  std::string raw = dir.File("pixels.raw");
  ASSERT_TRUE(WriteFileBytes(raw, AsString(pixels)));
  // In the command below, -b is the number of samples per pixel, not of bits; the depth comes from
  // the type given with -d.
  std::string path = dir.File("libtiff.tif");
  // -M keeps the bytes as they are (FillOrder 1); one strip of 23 rows.
  RunTool(std::string(kRaw2tiff) + " -M -w 37 -l 23 -b " + std::to_string(format.samples) + " -d " +
      (format.bits == 16 ? "short" : "byte") + " -c none -r 23 -p " + (format.samples == 3 ? "rgb" : "minisblack") +
      " " + Quote(raw) + " " + Quote(path));
  EXPECT_EQ(LoadImage(path, 0, 0), pixels);  // raw2tiff stores no resolution
}

TEST_P(TiffInteropTest, LoadsWhatImageMagickWrites) {
  const Format& format = GetParam();
  TempDir dir;
  std::vector<unsigned char> pixels = korval::testing::Pattern(kWidth * kHeight * format.samples * format.bits / 8, 31);
  std::string raw = dir.File("pixels.raw");
  ASSERT_TRUE(WriteFileBytes(raw, AsString(pixels)));
  std::string path = dir.File("magick.tif");
  // Options before the input describe the raw file, which has no header to tell its size or depth;
  // those after it shape the TIFF. Rows per strip equal the height, which gives a single strip.
  RunTool(std::string(kConvert) + " -size 37x23 -depth " + std::to_string(format.bits) + " -endian LSB " +
      format.magick_map + ":" + Quote(raw) + " -compress none -define tiff:rows-per-strip=23" +
      " -density 300x150 -units PixelsPerInch " + Quote(path));
  EXPECT_EQ(LoadImage(path, 300, 150), pixels);
}

INSTANTIATE_TEST_SUITE_P(Formats, TiffInteropTest, ::testing::ValuesIn(kFormats), korval::testing::CaseName());
INSTANTIATE_TEST_SUITE_P(Formats, PillowWriterTest, ::testing::Values(kFormats[0], kFormats[1], kFormats[2]),
                         korval::testing::CaseName());

// 65535 is the largest value a SHORT holds. Cut to 16 bits, 70000 would come out as 70000 - 65536
// = 4464.
TEST(TiffInteropWideTest, ReadersTakeDimensionsAbove65535InFull) {
  TempDir dir;
  std::string path = dir.File("wide.tif");
  CoreImageData image;
  std::vector<unsigned char> pixels = FillImage(&image, MakeProperty(70000, 2, 1, 8, 300, 150), 19);
  ASSERT_EQ(pixels.size(), 140000u);
  ASSERT_EQ(image.Save(Wide(path).c_str()), 0u);
  std::string info = RunTool(std::string(kTiffinfo) + " " + Quote(path));
  EXPECT_NE(info.find("Image Width: 70000 Image Length: 2"), std::string::npos) << info;
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  std::string script = dir.File("read.py");
  ASSERT_TRUE(WriteFileBytes(script, kPillowRead));
  std::string decoded = dir.File("pillow.raw");
  EXPECT_EQ(RunTool(std::string(kPython) + " " + Quote(script) + " " + Quote(path) + " " + Quote(decoded)),
            "L 70000 2 300 150\n");
  EXPECT_EQ(ReadFileBytes(decoded), AsString(pixels));

  CoreImageData tall;
  pixels = FillImage(&tall, MakeProperty(2, 70000, 1, 8, 300, 150), 21);
  // Replaces the wide file under the same path. With one strip for the whole image, the rows per
  // strip exceed 65535 here too, so that tag is tested along with the height.
  ASSERT_EQ(tall.Save(Wide(path).c_str()), 0u);
  info = RunTool(std::string(kTiffinfo) + " " + Quote(path));
  EXPECT_NE(info.find("Image Width: 2 Image Length: 70000"), std::string::npos) << info;
  EXPECT_NE(info.find("Rows/Strip: 70000"), std::string::npos) << info;
  EXPECT_EQ(StripBytes(RunTool(std::string(kTiffinfo) + " -d " + Quote(path))), AsString(pixels));
}

}  // namespace
