// SPDX-License-Identifier: MIT
// The delivering side's waits on g_ImageDB, shared by every front end: take
// the oldest queued page as the current transfer image, wait for it to be
// complete, and read its rows while the scanning thread is still writing
// them. Every wait wakes at each change the scanner announces
// (scan_signal.h), looks again at least every 2 ms, and gives up once the
// image database is blocked (a cancel or a stored failure).
//
// Use from one delivering thread at a time.
#ifndef KORVAL_SIM_PAGE_READER_H_
#define KORVAL_SIM_PAGE_READER_H_

#include <cstddef>
#include <cstdint>

#include <korval/xfer_image_property.h>

namespace korval::sim {

// Waits until a transfer image with valid properties is current (taking
// the oldest queued page); false when blocked.
bool WaitForTransferImage();
// Waits until the current transfer image is complete; false when blocked.
bool WaitForCompletePage();

// The packed-row byte count of a transfer image (no padding).
std::size_t PackedRowBytes(const XFER_IMAGE_PROPERTY& property);

// Reads the current transfer image of page `page` top row first, as soon
// as rows are written.
class PageReader {
 public:
  // Waits for the transfer image and reads its properties; false when
  // blocked or they cannot be read.
  bool Open(std::uint32_t page);
  const XFER_IMAGE_PROPERTY& property() const { return property_; }
  std::size_t RowBytes() const { return row_bytes_; }
  std::uint32_t RowsRead() const { return done_; }
  bool AllRead() const { return done_ >= property_.Height; }

  // Reads up to `max_rows` packed rows into `out` (RowBytes each), waiting
  // until at least one more row is written, and reports them as
  // transferred. `*count` is 0 once every row is read. False when blocked
  // or a read fails. With `wait` false it does not wait: `*count` is also 0
  // when no new row is written yet (then !AllRead()).
  bool ReadRows(unsigned char* out, std::uint32_t max_rows, std::uint32_t* count, bool wait = true);

 private:
  std::uint32_t page_ = 0;
  XFER_IMAGE_PROPERTY property_{};
  std::size_t row_bytes_ = 0;
  std::uint32_t done_ = 0;
};

}  // namespace korval::sim

#endif  // KORVAL_SIM_PAGE_READER_H_
