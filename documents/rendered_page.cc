// SPDX-License-Identifier: MIT
#include "documents/rendered_page.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include <vips/vips.h>

#include "documents/box_shrink.h"
#include "documents/data_end.h"
#include "documents/document_bounds.h"
#include "documents/pdf_page_image.h"
#include "sim/test_page.h"

namespace korval::documents {

namespace {

// Owns one reference to a libvips image.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  ~Image() { Reset(nullptr); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  Image& operator=(Image&& other) noexcept {
    Reset(std::exchange(other.image_, nullptr));
    return *this;
  }
  VipsImage* get() const { return image_; }
  VipsImage** out() {
    Reset(nullptr);
    return &image_;
  }
  // Replaces the image with `next` (an operation's output built from it).
  void Take(Image&& next) { *this = std::move(next); }

 private:
  void Reset(VipsImage* image) {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = image;
  }
  VipsImage* image_ = nullptr;
};

void DropWarning(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libvips is started once a process. Nothing is cached between scans: a
// document changed on disk is read afresh, and no decoded page outlives
// its scan. Its warnings (one per damaged tile) are dropped: a damaged
// document fails its scan with one message naming the file.
bool StartVips(std::string* error) {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = VIPS_INIT("korval") == 0;
    if (!started) return;
    vips_cache_set_max(0);
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, DropWarning, nullptr);
  });
  if (!started) *error = "the image library libvips cannot start";
  return started;
}

// The last libvips error as one line, and the error buffer cleared.
std::string VipsCause() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text.empty() ? "the image library gave no reason" : text;
}

// The loaders a document may go through: the formats a user scans, each
// with a well-kept decoder. Everything else libvips could read stays shut.
bool AllowedLoader(const std::string& nickname) {
  for (const char* allowed : {"pngload", "jpegload", "tiffload", "pdfload", "ppmload"}) {
    if (nickname == allowed) return true;
  }
  return false;
}

constexpr char kNoDocument[] = ": not a PNG, JPEG, TIFF, PDF or PNM document";

// The loader operation for `path`, after the file itself was checked; empty
// with `*error` set when the file is none of the allowed formats.
std::string FindLoader(const std::string& path, std::string* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file";
    return {};
  }
  FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return {};
  }
  std::fclose(probe);
  const char* type_name = vips_foreign_find_load(path.c_str());
  vips_error_clear();
  std::string nickname;
  if (type_name != nullptr) nickname = vips_nickname_find(g_type_from_name(type_name));
  if (!AllowedLoader(nickname)) {
    *error = path + kNoDocument;
    return {};
  }
  return nickname;
}

bool HasProperty(VipsOperation* operation, const char* name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(operation), name) != nullptr;
}

// Runs the raster `loader` on `path` for its header: `page` from 0 (where
// the format has pages). Pixels are decoded later, top to bottom, as lines
// are asked for.
bool LoadHeader(const std::string& loader, const std::string& path, std::uint32_t page, Image* out,
                std::string* error, VipsAccess access = VIPS_ACCESS_SEQUENTIAL) {
  VipsOperation* operation = vips_operation_new(loader.c_str());
  if (operation == nullptr) {
    *error = path + ": " + VipsCause();
    return false;
  }
  g_object_set(operation, "filename", path.c_str(), "access", access, "fail-on", VIPS_FAIL_ON_ERROR, nullptr);
  if (HasProperty(operation, "page")) g_object_set(operation, "page", static_cast<gint>(page), nullptr);
  if (page > 0 && !HasProperty(operation, "page")) {
    g_object_unref(operation);
    *error = path + ": has no page " + std::to_string(page + 1);
    return false;
  }
  if (vips_cache_operation_buildp(&operation) != 0) {
    vips_object_unref_outputs(VIPS_OBJECT(operation));
    g_object_unref(operation);
    *error = path + ": " + VipsCause();
    return false;
  }
  VipsImage* image = nullptr;
  g_object_get(operation, "out", &image, nullptr);
  vips_object_unref_outputs(VIPS_OBJECT(operation));
  g_object_unref(operation);
  *out = Image(image);
  return true;
}

// Pixels per millimetre a raster records on one axis, or the default where
// it records none. libvips reports 72 dpi for a PNG without a pHYs chunk or
// a JPEG without a density unit, and 25.4 dpi for a TIFF or PNM without
// resolution, which cannot be told from the same values recorded; no page
// is scanned that coarse, so anything up to 72 dpi counts as none.
double ResolutionOf(double pixels_per_mm) {
  double dpi = pixels_per_mm * 25.4;
  if (!(dpi > 72.5 && dpi <= 100000.0)) dpi = kDefaultDocumentDpi;
  return dpi / 25.4;
}

// How many times the scan's resolution `dpi` is the document's
// `pixels_per_mm` (ResolutionOf), or exactly 1 where the document records
// the scan's resolution as its format stores it: whole pixels per metre
// (PNG: 300 dpi is 11811, read back as 299.9994 dpi) or per centimetre
// (JPEG, TIFF: 118 is 299.72 dpi). Such a page is copied, not resampled.
double ScaleTo(double dpi, double pixels_per_mm) {
  const double document = pixels_per_mm * 1000.0, scan = dpi / 0.0254;  // pixels per metre
  const bool whole_per_cm = std::fabs(document / 100.0 - std::round(document / 100.0)) < 1e-6;
  if (std::fabs(document - scan) <= 0.5 + 1e-6 || (whole_per_cm && std::fabs(document - scan) <= 50.0 + 1e-6)) {
    return 1.0;
  }
  return scan / document;
}

// Turns the picture as its orientation tag says, as viewers show it. A turn
// reads the picture out of order, so such a file is loaded again for
// random access; one without a tag (or tagged 1) keeps streaming.
bool Upright(const std::string& loader, const std::string& path, std::uint32_t page, Image* image,
             std::string* error) {
  if (vips_image_get_orientation(image->get()) <= 1) return true;
  Image random;
  if (!LoadHeader(loader, path, page, &random, error, VIPS_ACCESS_RANDOM)) return false;
  Image turned;
  if (vips_autorot(random.get(), turned.out(), nullptr) != 0) {
    *error = path + ": " + VipsCause();
    return false;
  }
  *image = std::move(turned);
  return true;
}

// Brings the colours of a picture with an embedded ICC profile into sRGB
// (a grey picture stays grey), as a colour-managed viewer shows them; one
// without a profile, or with one the colour engine cannot read (a viewer
// ignores it too), keeps its samples. CMYK is converted elsewhere, through
// its embedded profile when it has one.
bool ToSrgb(Image* image, bool source16) {
  if (!vips_icc_present() || vips_image_get_typeof(image->get(), VIPS_META_ICC_NAME) == 0) return true;
  const int bands = image->get()->Bands;
  Image next;
  if (vips_icc_transform(image->get(), next.out(), "srgb", "embedded", TRUE, "intent", VIPS_INTENT_RELATIVE,
                         "depth", source16 ? 16 : 8, nullptr) != 0) {
    vips_error_clear();
    return true;
  }
  if (bands <= 2 && next.get()->Bands >= 3) {
    // sRGB's grey: every band alike.
    Image grey;
    if (vips_extract_band(next.get(), grey.out(), 0, nullptr) != 0) return false;
    next = std::move(grey);
  }
  image->Take(std::move(next));
  return true;
}

// How an image is brought to `scale_x` by `scale_y` times its size: a
// reduction by a whole factor averages boxes of pixels (the area each new
// pixel covers), a fraction left over and any enlargement go through a
// linear filter.
struct ResamplePlan {
  ResamplePlan(double scale_x, double scale_y) {
    constexpr double kSame = 1e-9;
    const double shrink_x = 1.0 / scale_x, shrink_y = 1.0 / scale_y;
    box_x = shrink_x > 1.0 ? static_cast<int>(std::floor(shrink_x + kSame)) : 1;
    box_y = shrink_y > 1.0 ? static_cast<int>(std::floor(shrink_y + kSame)) : 1;
    const double rest_x = shrink_x / box_x, rest_y = shrink_y / box_y;
    reduce_x = rest_x > 1.0 + kSame ? rest_x : 1.0;
    reduce_y = rest_y > 1.0 + kSame ? rest_y : 1.0;
    grow_x = rest_x < 1.0 - kSame ? 1.0 / rest_x : 1.0;
    grow_y = rest_y < 1.0 - kSame ? 1.0 / rest_y : 1.0;
  }
  // Whether the image keeps its pixels as they are.
  bool Keeps() const { return box_x == 1 && box_y == 1 && WholeBoxes(); }
  // Whether only whole boxes are averaged (or nothing is done).
  bool WholeBoxes() const { return reduce_x == 1.0 && reduce_y == 1.0 && grow_x == 1.0 && grow_y == 1.0; }
  int box_x, box_y;
  double reduce_x, reduce_y, grow_x, grow_y;
};

bool Resample(Image* image, const ResamplePlan& plan) {
  Image next;
  if (plan.box_x > 1) {
    if (vips_shrinkh(image->get(), next.out(), plan.box_x, nullptr) != 0) return false;
    image->Take(std::move(next));
  }
  if (plan.box_y > 1) {
    if (vips_shrinkv(image->get(), next.out(), plan.box_y, nullptr) != 0) return false;
    image->Take(std::move(next));
  }
  if (plan.reduce_x != 1.0) {
    if (vips_reduceh(image->get(), next.out(), plan.reduce_x, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0) {
      return false;
    }
    image->Take(std::move(next));
  }
  if (plan.reduce_y != 1.0) {
    if (vips_reducev(image->get(), next.out(), plan.reduce_y, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0) {
      return false;
    }
    image->Take(std::move(next));
  }
  if (plan.grow_x != 1.0 || plan.grow_y != 1.0) {
    if (vips_resize(image->get(), next.out(), plan.grow_x, "vscale", plan.grow_y, "kernel", VIPS_KERNEL_LINEAR,
                    nullptr) != 0) {
      return false;
    }
    image->Take(std::move(next));
  }
  return true;
}

// The size libvips's own reduction of `in` by `plan` has (built, never
// run); false when it cannot be built.
bool ResampledSize(VipsImage* in, const ResamplePlan& plan, int* width, int* height) {
  g_object_ref(in);
  Image image(in);
  if (!Resample(&image, plan)) {
    vips_error_clear();
    return false;
  }
  *width = image.get()->Xsize;
  *height = image.get()->Ysize;
  return true;
}

// The scan's area in pixels from the document's top-left corner.
PdfWindow WindowOf(const sim::PageRequest& request) {
  PdfWindow area;
  area.left = std::lround(request.left_mm * request.dpi / 25.4);
  area.top = std::lround(request.top_mm * request.dpi / 25.4);
  area.width = request.width_pixels;
  area.height = request.height_lines;
  return area;
}

bool Sixteen(sim::ScanMode mode) { return mode == sim::ScanMode::kGray16 || mode == sim::ScanMode::kColor48; }
bool Colour(sim::ScanMode mode) { return mode == sim::ScanMode::kColor || mode == sim::ScanMode::kColor48; }

}  // namespace

struct RenderedPage::Pipeline {
  Image page;  // the request's width and height, one band or three
  VipsRegion* region = nullptr;
  ~Pipeline() {
    if (region != nullptr) g_object_unref(region);
  }
};

bool CountDocumentPages(const std::string& path, std::uint32_t* pages, std::string* error) {
  if (!StartVips(error)) return false;
  std::string loader = FindLoader(path, error);
  if (loader.empty()) return false;
  if (loader == "pdfload") {
    std::string why;
    if (CountPdfPages(path, pages, &why)) return true;
    *error = path + ": " + why;
    return false;
  }
  Image header;
  if (!LoadHeader(loader, path, 0, &header, error)) return false;
  int count = vips_image_get_n_pages(header.get());
  if (count < 1) {
    *error = path + ": holds no pages";
    return false;
  }
  *pages = static_cast<std::uint32_t>(count);
  return true;
}

bool IsNoDocument(const std::string& path) {
  std::string error;
  if (!StartVips(&error)) return false;
  return FindLoader(path, &error).empty() && error == path + kNoDocument;
}

RenderedPage::~RenderedPage() { Close(); }

void RenderedPage::Close() {
  delete pipeline_;
  pipeline_ = nullptr;
}

bool RenderedPage::Open(const std::string& path, std::uint32_t page, const sim::PageRequest& request,
                        std::string* error) {
  Close();
  path_ = path;
  request_ = request;
  if (!StartVips(error)) return false;
  std::string loader = FindLoader(path, error);
  if (loader.empty()) return false;
  Image image;
  // The part of the document the image holds: the whole of a raster, the
  // scan's area of a PDF page.
  PdfWindow window;
  if (loader == "pdfload") {
    // Only the scan's area, drawn in bands by poppler at its resolution.
    std::string why;
    image = Image(OpenPdfPage(path, page - 1, request.dpi, WindowOf(request), &window, &why));
    if (image.get() == nullptr) {
      *error = path + ": " + why;
      return false;
    }
  } else if (!LoadHeader(loader, path, page - 1, &image, error)) {
    return false;
  }
  {
    VipsImage* in = image.get();
    std::string why = CheckDeclaredSize(in->Xsize, in->Ysize, in->Bands);
    if (why.empty()) why = CheckDataEnd(path, loader);
    if (why.empty() && in->BandFmt != VIPS_FORMAT_UCHAR && in->BandFmt != VIPS_FORMAT_USHORT) {
      why = "samples other than 8 or 16-bit integers are not supported";
    }
    if (!why.empty()) {
      *error = path + ": " + why;
      return false;
    }
  }
  if (loader != "pdfload" && !Upright(loader, path, page - 1, &image, error)) return false;
  VipsImage* in = image.get();
  const bool source16 = in->BandFmt == VIPS_FORMAT_USHORT;
  const double white_in = source16 ? 65535.0 : 255.0;
  // A PDF page is rendered at the scan's resolution, from its page size.
  const bool rendered = loader == "pdfload";
  const double scale_x = rendered ? 1.0 : ScaleTo(request.dpi, ResolutionOf(in->Xres));
  const double scale_y = rendered ? 1.0 : ScaleTo(request.dpi, ResolutionOf(in->Yres));
  const sim::ScanMode mode = request.mode;
  const double white_out = Sixteen(mode) ? 65535.0 : 255.0;

  auto failed = [&]() {
    *error = path + ": " + VipsCause();
    return false;
  };
  Image next;
  // Transparent parts show the paper.
  if (vips_image_hasalpha(image.get())) {
    VipsArrayDouble* background = vips_array_double_newv(1, white_in);
    int rc = vips_flatten(image.get(), next.out(), "background", background, "max_alpha", white_in, nullptr);
    vips_area_unref(VIPS_AREA(background));
    if (rc != 0) return failed();
    image.Take(std::move(next));
  }
  if (image.get()->Type != VIPS_INTERPRETATION_CMYK && !ToSrgb(&image, source16)) return failed();
  if (image.get()->Type == VIPS_INTERPRETATION_CMYK) {
    if (vips_colourspace(image.get(), next.out(), source16 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB,
                         nullptr) != 0) {
      return failed();
    }
    image.Take(std::move(next));
  }
  // One grey band or the first three colour bands.
  const int bands = image.get()->Bands >= 3 ? 3 : 1;
  if (image.get()->Bands != bands) {
    if (vips_extract_band(image.get(), next.out(), 0, "n", bands, nullptr) != 0) return failed();
    image.Take(std::move(next));
  }
  const VipsBandFormat format = Sixteen(mode) ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
  const bool weighed = !Colour(mode) && bands == 3;
  const ResamplePlan plan(scale_x, scale_y);
  // The arithmetic runs on floats, rounded once at the end: the mode's
  // sample range, then luminance (ITU-R BT.601 weights) or grey spread to
  // three bands, then the resampling. Integer samples already in the
  // mode's range that are not weighed take shortcuts that give the same
  // bytes: left alone, x * 1 + 0.5, truncated, is x, so they skip the
  // arithmetic; boxes of a power of two samples, each inside the picture
  // as libvips's own reduction sizes it, are averaged exactly in integers
  // (box_shrink.h), rounded to the format where nothing else is done and
  // otherwise as floats for the linear filter.
  const bool integers = image.get()->BandFmt == VIPS_FORMAT_UCHAR || image.get()->BandFmt == VIPS_FORMAT_USHORT;
  const bool same_range = integers && white_out == white_in && !weighed;
  const bool as_they_are = same_range && image.get()->BandFmt == format && plan.Keeps();
  ResamplePlan boxes = plan, rest = plan;
  boxes.reduce_x = boxes.reduce_y = boxes.grow_x = boxes.grow_y = 1.0;
  rest.box_x = rest.box_y = 1;
  int box_width = 0, box_height = 0;
  const bool in_boxes = same_range && !boxes.Keeps() && ShrinksExactly(boxes.box_x, boxes.box_y) &&
                        ResampledSize(image.get(), boxes, &box_width, &box_height) &&
                        static_cast<long>(box_width) * boxes.box_x <= image.get()->Xsize &&
                        static_cast<long>(box_height) * boxes.box_y <= image.get()->Ysize;
  const bool rounded_boxes = in_boxes && image.get()->BandFmt == format && rest.Keeps();
  if (!as_they_are && !in_boxes) {
    if (vips_linear1(image.get(), next.out(), white_out / white_in, 0.0, nullptr) != 0) return failed();
    image.Take(std::move(next));
  }
  if (Colour(mode) && bands == 1) {
    VipsImage* copies[3] = {image.get(), image.get(), image.get()};
    if (vips_bandjoin(copies, next.out(), 3, nullptr) != 0) return failed();
    image.Take(std::move(next));
  } else if (weighed) {
    VipsImage* weights = vips_image_new_matrixv(3, 1, 0.299, 0.587, 0.114);
    int rc = vips_recomb(image.get(), next.out(), weights, nullptr);
    g_object_unref(weights);
    if (rc != 0) return failed();
    image.Take(std::move(next));
  }
  if (in_boxes) {
    image.Take(Image(BoxShrink(image.get(), boxes.box_x, boxes.box_y, box_width, box_height, !rounded_boxes)));
    if (image.get() == nullptr) return failed();
  }
  if (!as_they_are && !rounded_boxes) {
    // Box averaging for the whole part of a reduction, a linear filter for
    // the rest and for enlarging; a page at the scan's resolution (a PDF
    // rendered at it) is left alone.
    if (!Resample(&image, in_boxes ? rest : plan)) return failed();
    if (vips_linear1(image.get(), next.out(), 1.0, 0.5, nullptr) != 0) return failed();
    image.Take(std::move(next));
    if (vips_cast(image.get(), next.out(), format, nullptr) != 0) return failed();
    image.Take(std::move(next));
  }
  // The scan area cut from the document; past its edges, white paper.
  const PdfWindow area = WindowOf(request);
  const int left = static_cast<int>(area.left - window.left), top = static_cast<int>(area.top - window.top);
  VipsArrayDouble* paper = vips_array_double_newv(1, white_out);
  int rc = vips_embed(image.get(), next.out(), -left, -top, static_cast<int>(request.width_pixels),
                      static_cast<int>(request.height_lines), "extend", VIPS_EXTEND_BACKGROUND, "background", paper,
                      nullptr);
  vips_area_unref(VIPS_AREA(paper));
  if (rc != 0) return failed();
  image.Take(std::move(next));
  // Line art: white from the middle grey up.
  if (mode == sim::ScanMode::kBlackWhite) {
    if (vips_moreeq_const1(image.get(), next.out(), 128.0, nullptr) != 0) return failed();
    image.Take(std::move(next));
  }
  // A raster page is decoded whole before its first line is handed out:
  // damage the header checks cannot see (a corrupt deflate stream, a broken
  // TIFF strip) then fails the page before it starts, naming the file,
  // rather than part-way through a page a client is already receiving. A
  // PDF page is drawn as it is read (see pdf_page_image.h).
  // libvips can finish such a copy although the loader reported an error
  // on the way (a corrupt deflate stream under a reduction by three), so
  // its error buffer is asked too (the process's one: another scan's error
  // at the same moment fails this page as well).
  if (!rendered) {
    vips_error_clear();
    Image whole(vips_image_copy_memory(image.get()));
    if (whole.get() == nullptr || vips_error_buffer()[0] != '\0') return failed();
    image = std::move(whole);
  }
  pipeline_ = new Pipeline;
  pipeline_->page = std::move(image);
  pipeline_->region = vips_region_new(pipeline_->page.get());
  if (pipeline_->region == nullptr) {
    Close();
    return failed();
  }
  return true;
}

bool RenderedPage::ReadLines(std::uint32_t first, std::uint32_t count, std::size_t line_bytes, unsigned char* out,
                             std::string* error) {
  const std::uint32_t width = request_.width_pixels;
  const sim::ModeLayout layout = sim::LayoutOf(request_.mode);
  if (pipeline_ == nullptr || line_bytes != sim::PackedLineBytes(width, layout) || count == 0 ||
      first > request_.height_lines || count > request_.height_lines - first) {
    *error = path_ + ": lines were asked for that the page was not prepared for";
    return false;
  }
  VipsRect lines{0, static_cast<int>(first), static_cast<int>(width), static_cast<int>(count)};
  if (vips_region_prepare(pipeline_->region, &lines) != 0) {
    *error = path_ + ": " + VipsCause();
    return false;
  }
  const std::size_t samples = static_cast<std::size_t>(width) * layout.samples_per_pixel;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto* row = reinterpret_cast<const unsigned char*>(
        VIPS_REGION_ADDR(pipeline_->region, 0, static_cast<int>(first + i)));
    unsigned char* line = out + i * line_bytes;
    if (layout.bits_per_sample == 1) {
      // Eight pixels a byte, the first in the high bit, 1 = white; the
      // pad bits of the last byte stay clear.
      std::memset(line, 0, line_bytes);
      for (std::uint32_t x = 0; x < width; ++x) {
        if (row[x] != 0) line[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
      }
    } else if (layout.bits_per_sample == 16) {
      const auto* wide = reinterpret_cast<const std::uint16_t*>(row);
      for (std::size_t s = 0; s < samples; ++s) {
        line[2 * s] = static_cast<unsigned char>(wide[s] & 0xFF);
        line[2 * s + 1] = static_cast<unsigned char>(wide[s] >> 8);
      }
    } else {
      std::memcpy(line, row, samples);
    }
  }
  return true;
}

}  // namespace korval::documents
