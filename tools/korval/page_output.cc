// SPDX-License-Identifier: MIT
#include "tools/korval/page_output.h"

#include "encoders/little_endian.h"
#include "sim/page_reader.h"
#include "sim/row_format.h"
#include "tools/korval/output_naming.h"
#include "tools/korval/pdf_document.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace korval::tool {

namespace {

using encoders::GetLittleEndian16;
using encoders::GetLittleEndian32;
using encoders::PutLittleEndian;

}  // namespace

PendingFile::~PendingFile() { Discard(); }

namespace {

// A folder, device, FIFO or socket under `path`: never replaced by a page
// (renaming over /dev/null would put a page where the device was). A
// symbolic link is replaced itself, not followed.
bool IsSpecialFile(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

}  // namespace

bool PendingFile::Failed() {
  if (error_number_ == 0) error_number_ = errno != 0 ? errno : EIO;
  return false;
}

bool PendingFile::Open(const std::string& path) {
  Discard();
  error_number_ = 0;
  // Refused with no system error: DiagnoseWriteFailure names what is there.
  if (IsSpecialFile(path)) return false;
  std::size_t cut = path.find_last_of('/');
  std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
    temporary_ = folder + "." + name + "." + std::to_string(random()) + ".part";
    // "x": exclusive create, so an existing file or link is never reused.
    errno = 0;
    file_ = std::fopen(temporary_.c_str(), "wbx");
    if (file_ == nullptr && errno != EEXIST) break;
  }
  if (file_ == nullptr) {
    temporary_.clear();
    return Failed();
  }
  path_ = path;
  return true;
}

bool PendingFile::Write(const void* bytes, std::size_t count) {
  if (file_ == nullptr) return false;
  errno = 0;
  return std::fwrite(bytes, 1, count, file_) == count || Failed();
}

bool PendingFile::Commit() {
  if (file_ == nullptr) return false;
  errno = 0;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  if (ok && IsSpecialFile(path_)) {
    // Made while the page was written.
    std::remove(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  ok = ok && std::rename(temporary_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    Failed();
    std::remove(temporary_.c_str());
  }
  temporary_.clear();
  return ok;
}

void PendingFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}

bool StandardOutputSink::Write(const void* bytes, std::size_t count) {
  errno = 0;
  if (std::fwrite(bytes, 1, count, stdout) == count) return true;
  if (error_number_ == 0) error_number_ = errno != 0 ? errno : EIO;
  return false;
}

bool StandardOutputSink::Flush() {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  if (error_number_ == 0) error_number_ = errno != 0 ? errno : EIO;
  return false;
}

bool PageWriter::Fail() {
  error_ = encoder_ != nullptr && encoder_->error() != "the sink failed" ? encoder_->error() : std::string();
  file_.Discard();
  return false;
}

int PageWriter::file_error_number() const {
  if (to_standard_output_) return standard_output_.error_number();
  return document_ != nullptr ? document_->file_error_number() : file_.error_number();
}

bool PageWriter::Open(const std::string& path, const XFER_IMAGE_PROPERTY& property, OutputFormat format,
                      int jpeg_quality, PdfDocument* document) {
  raster_ = encoders::RasterOf(property);
  property_ = property;
  swap_ = sim::StoredBlueGreenRed(property);
  row_bytes_ = sim::PackedRowBytes(property);
  error_ = CheckOutputFormat(format, raster_.bits_per_sample, raster_.channels);
  if (!error_.empty()) return false;
  document_ = document;
  if (document != nullptr) {
    encoder_ = document->NextPage();
    return encoder_->Begin(raster_, document->sink()) || Fail();
  }
  encoder_ = MakeOutputEncoder(format, jpeg_quality);
  to_standard_output_ = path == kStandardOutput;
  if (to_standard_output_) return encoder_->Begin(raster_, &standard_output_) || Fail();
  if (!file_.Open(path)) return Fail();
  return encoder_->Begin(raster_, &file_) || Fail();
}

bool PageWriter::Append(const unsigned char* rows, std::uint32_t count) {
  if (swap_) {
    // Blue, green, red back to red, green, blue, as the encoders take them.
    converted_.resize(row_bytes_ * count);
    sim::ToRedGreenBlue(property_, rows, converted_.data(), count);
    rows = converted_.data();
  }
  return encoder_->AddRows(rows, count) || Fail();
}

bool PageWriter::Commit() {
  if (!encoder_->Finish()) return Fail();
  if (to_standard_output_) return standard_output_.Flush() || Fail();
  if (document_ == nullptr && !file_.Commit()) return Fail();
  return true;
}

namespace {

struct DibLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bottom_up = true;
  std::uint32_t bits_per_pixel = 0;
  std::size_t rows_at = 0;
  std::size_t stride = 0;
  bool inverted = false;  // 1 bit with palette entry 0 white
};

bool ReadDibLayout(const unsigned char* dib, std::size_t size, DibLayout* layout) {
  if (size < 40) return false;
  std::uint32_t header_size = GetLittleEndian32(dib);
  auto height = static_cast<std::int32_t>(GetLittleEndian32(dib + 8));
  layout->width = GetLittleEndian32(dib + 4);
  layout->bottom_up = height > 0;
  layout->height = static_cast<std::uint32_t>(height > 0 ? height : -static_cast<std::int64_t>(height));
  layout->bits_per_pixel = GetLittleEndian16(dib + 14);
  std::uint32_t colours = GetLittleEndian32(dib + 32);
  if (colours == 0 && layout->bits_per_pixel <= 8) colours = 1u << layout->bits_per_pixel;
  if (header_size < 40 || header_size > size || colours > 256) return false;
  layout->rows_at = header_size + 4 * static_cast<std::size_t>(colours);
  layout->stride = ((static_cast<std::size_t>(layout->width) * layout->bits_per_pixel + 7) / 8 + 3) & ~std::size_t{3};
  if (layout->bits_per_pixel == 1 && colours >= 1 && layout->rows_at <= size) {
    const unsigned char* first = dib + header_size;
    layout->inverted = first[0] > 127 && first[1] > 127 && first[2] > 127;
  }
  return layout->width != 0 && layout->height != 0 && layout->rows_at <= size &&
         layout->stride * layout->height <= size - layout->rows_at;
}

}  // namespace

bool WriteDibAs(const std::string& path, const unsigned char* dib, std::size_t size, std::uint32_t dpi,
                OutputFormat format, int jpeg_quality, std::string* error, int* error_number,
                PdfDocument* document) {
  DibLayout layout;
  *error_number = 0;
  if (!ReadDibLayout(dib, size, &layout)) {
    *error = "the DIB handed out is malformed";
    return false;
  }
  // A DIB's pixel sizes as transfer image properties; its colour rows hold
  // blue, green, red.
  XFER_IMAGE_PROPERTY property{};
  property.Width = layout.width;
  property.Height = layout.height;
  property.Resolution = dpi;
  switch (layout.bits_per_pixel) {
    case 1:
    case 8:
    case 16:
      property.BitsPerSample = layout.bits_per_pixel;
      property.SamplesPerPixel = 1;
      break;
    case 24:
    case 48:
      property.BitsPerSample = layout.bits_per_pixel / 3;
      property.SamplesPerPixel = 3;
      property.SwapSamples = 1;
      break;
    default:
      *error = "the DIB has " + std::to_string(layout.bits_per_pixel) + " bits per pixel";
      return false;
  }
  PageWriter writer;
  if (!writer.Open(path, property, format, jpeg_quality, document)) {
    *error = writer.error();
    *error_number = writer.file_error_number();
    return false;
  }
  std::vector<unsigned char> row(writer.RowBytes());
  for (std::uint32_t r = 0; r < layout.height; ++r) {
    std::uint32_t stored = layout.bottom_up ? layout.height - 1 - r : r;
    const unsigned char* from = dib + layout.rows_at + stored * layout.stride;
    std::copy(from, from + row.size(), row.begin());
    if (layout.inverted) {
      for (unsigned char& byte : row) byte = static_cast<unsigned char>(~byte);
    }
    if (!writer.Append(row.data(), 1)) {
      *error = writer.error();
      *error_number = writer.file_error_number();
      return false;
    }
  }
  if (!writer.Commit()) {
    *error = writer.error();
    *error_number = writer.file_error_number();
    return false;
  }
  return true;
}

bool WriteDibAsBmp(const std::string& path, const unsigned char* dib, std::size_t size, int* error_number) {
  *error_number = 0;
  DibLayout layout;
  if (size > 0xFFFFFFFFu - 14 || !ReadDibLayout(dib, size, &layout)) return false;
  // The 14-byte file header: "BM", the file size, two reserved words, and
  // where the pixel rows start (after the info header and its palette).
  unsigned char file_header[14] = {'B', 'M'};
  PutLittleEndian(file_header + 2, static_cast<std::uint32_t>(size + 14), 4);
  PutLittleEndian(file_header + 10, static_cast<std::uint32_t>(14 + layout.rows_at), 4);
  PendingFile file;
  bool written = file.Open(path) && file.Write(file_header, sizeof file_header) && file.Write(dib, size) && file.Commit();
  *error_number = file.error_number();
  return written;
}

}  // namespace korval::tool
