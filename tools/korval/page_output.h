// SPDX-License-Identifier: MIT
// Files the scan tool writes itself: pages read row by row and DIB
// handles, in the format the user chose. Each file is written under a
// temporary name in its folder and renamed into place only when complete,
// so a cancelled or failed delivery leaves no partial file.
#ifndef KORVAL_TOOLS_KORVAL_PAGE_OUTPUT_H_
#define KORVAL_TOOLS_KORVAL_PAGE_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <korval/xfer_image_property.h>

#include "encoders/image_encoder.h"
#include "encoders/xfer_raster.h"
#include "tools/korval/output_format.h"

namespace korval::tool {

// A file that becomes visible under its final name only on Commit. A
// folder, device, FIFO or socket under that name is refused (Open or
// Commit fail with error_number() 0); a symbolic link is replaced, not
// followed.
class PendingFile : public encoders::ByteSink {
 public:
  PendingFile() = default;
  ~PendingFile() override;  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Open(const std::string& path);
  bool Write(const void* bytes, std::size_t count) override;
  bool Commit();
  void Discard();
  // The errno of the first failure of Open, Write or Commit (0: none, or a
  // special file refused).
  int error_number() const { return error_number_; }

 private:
  bool Failed();

  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  int error_number_ = 0;
};

// Standard output as the sink of one page (-o -): written as it comes,
// flushed at the end.
class StandardOutputSink : public encoders::ByteSink {
 public:
  bool Write(const void* bytes, std::size_t count) override;
  bool Flush();
  int error_number() const { return error_number_; }

 private:
  int error_number_ = 0;
};

class PdfDocument;

// Writes the rows of a transfer image, top row first, in one format.
class PageWriter {
 public:
  // `property` describes the rows that Append will get. False with
  // error() set when the file cannot be made or the format refuses. With
  // `document` the page becomes its next page instead of a file at `path`;
  // a `path` of "-" is standard output.
  bool Open(const std::string& path, const XFER_IMAGE_PROPERTY& property, OutputFormat format, int jpeg_quality,
            PdfDocument* document = nullptr);
  // Bytes of one packed row as ReadXferImageData delivers it.
  std::size_t RowBytes() const { return row_bytes_; }
  // Appends `count` packed rows as ReadXferImageData delivers them.
  bool Append(const unsigned char* rows, std::uint32_t count);
  bool Commit();
  void Discard() { file_.Discard(); }
  // Why the last call failed: the encoder's reason, or "" when the file
  // itself failed (then file_error_number() says why).
  const std::string& error() const { return error_; }
  int file_error_number() const;

 private:
  bool Fail();

  encoders::RasterFormat raster_;
  XFER_IMAGE_PROPERTY property_{};
  bool swap_ = false;  // rows hold blue, green, red
  std::size_t row_bytes_ = 0;
  PendingFile file_;
  StandardOutputSink standard_output_;
  bool to_standard_output_ = false;
  PdfDocument* document_ = nullptr;
  std::unique_ptr<encoders::ImageEncoder> encoder_;
  std::vector<unsigned char> converted_;
  std::string error_;
};

// Writes a packed DIB (info header, palette, rows) as a BMP file by putting
// the 14-byte file header in front of it.
bool WriteDibAsBmp(const std::string& path, const unsigned char* dib, std::size_t size, int* error_number);

// Writes the picture of a packed DIB (as GetXferImageDataDIBHandle hands
// it out: bottom-up, blue, green, red) in `format`. False with a reason
// in `*error`, or an empty reason and `*error_number` for a file failure.
// With `document` the picture becomes its next page.
bool WriteDibAs(const std::string& path, const unsigned char* dib, std::size_t size, std::uint32_t dpi,
                OutputFormat format, int jpeg_quality, std::string* error, int* error_number,
                PdfDocument* document = nullptr);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_PAGE_OUTPUT_H_
