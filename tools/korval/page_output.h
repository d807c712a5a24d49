// Files the scan tool writes itself: pages read row by row (PNM) and DIB
// handles (BMP). Each file is written under a temporary name in its folder
// and renamed into place only when complete, so a cancelled or failed
// delivery leaves no partial file.
#ifndef KORVAL_TOOLS_KORVAL_PAGE_OUTPUT_H_
#define KORVAL_TOOLS_KORVAL_PAGE_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <korval/xfer_image_property.h>

namespace korval::tool {

// A file that becomes visible under its final name only on Commit.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Open(const std::string& path);
  bool Write(const void* bytes, std::size_t count);
  bool Commit();
  void Discard();

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

// Writes the rows of a transfer image, top row first, as binary PNM: PBM
// for 1 bit, PGM for grey, PPM for colour (16-bit samples as 65535-maxval
// big-endian, as the format wants).
class PnmPageWriter {
 public:
  // `property` describes the rows that Append will get.
  bool Open(const std::string& path, const XFER_IMAGE_PROPERTY& property);
  // Bytes of one packed row as ReadXferImageData delivers it.
  std::size_t RowBytes() const { return row_bytes_; }
  // Appends `rows` packed rows.
  bool Append(const unsigned char* rows, std::uint32_t count);
  bool Commit() { return file_.Commit(); }
  void Discard() { file_.Discard(); }

 private:
  XFER_IMAGE_PROPERTY property_{};
  std::size_t row_bytes_ = 0;
  PendingFile file_;
  std::string converted_;
};

// Writes a packed DIB (info header, palette, rows) as a BMP file by putting
// the 14-byte file header in front of it.
bool WriteDibAsBmp(const std::string& path, const unsigned char* dib, std::size_t size);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_PAGE_OUTPUT_H_
