// SPDX-License-Identifier: MIT
#include "sim/page_reader.h"

#include <algorithm>
#include <chrono>

#include <korval/image_db.h>

#include "sim/scan_signal.h"
#include "util/packed_rows.h"

namespace korval::sim {

namespace {

constexpr std::chrono::milliseconds kPoll(2);

bool Blocked() { return g_ImageDB.IsBlockOut() != 0; }

// Waits until `ready` is true or the image database is blocked; false
// when blocked.
template <typename Ready>
bool WaitUntil(Ready ready) {
  return WaitAnnounced(ready, Blocked, kPoll);
}

}  // namespace

bool WaitForTransferImage() {
  int valid = 0;
  return WaitUntil([&] { return g_ImageDB.IsEnableGetXferProperty(&valid) == 0 && valid != 0; });
}

bool WaitForCompletePage() {
  return WaitUntil([] {
    int done = 0;
    return g_ImageDB.IsEnableReadXferData(&done) == 0 && done != 0;
  });
}

std::size_t PackedRowBytes(const XFER_IMAGE_PROPERTY& property) {
  return util::PackedRowBytes(property.Width, property.BitsPerSample, property.SamplesPerPixel);
}

bool PageReader::Open(std::uint32_t page) {
  page_ = page;
  done_ = 0;
  property_ = XFER_IMAGE_PROPERTY{};
  if (!WaitForTransferImage()) return false;
  if (g_ImageDB.GetXferImageProperty(&property_) != 0) return false;
  row_bytes_ = PackedRowBytes(property_);
  return true;
}

bool PageReader::ReadRows(unsigned char* out, std::uint32_t max_rows, std::uint32_t* count, bool wait) {
  *count = 0;
  if (AllRead() || max_rows == 0) return true;
  // In orientations 0 and 1 picture row r is scan line r, so rows can be
  // read while the page is being scanned; the others fill rows out of
  // order and are read once the page is complete.
  const bool progressive = property_.Orientation <= 1;
  for (;;) {
    const std::uint64_t seen = ScanEvents().Generation();
    int complete = 0;
    if (g_ImageDB.IsEnableReadXferData(&complete) != 0) return false;
    std::uint32_t available = 0;
    if (complete != 0) {
      available = property_.Height;
    } else if (progressive) {
      PROGRESS_INFO progress{};
      if (g_ImageDB.GetProgressInfo(&progress) != 0) return false;
      if (progress.ProcessedValue2 == page_) available = std::min(progress.ProcessedValue1, property_.Height);
    }
    if (available > done_) {
      std::uint32_t rows = std::min(available - done_, max_rows);
      if (g_ImageDB.ReadXferImageData(out, done_, rows, static_cast<KULONG>(row_bytes_)) != 0) return false;
      done_ += rows;
      g_ImageDB.SetXferLineInfo(PROCESS_LINE_INFO{done_, page_});
      *count = rows;
      return true;
    }
    if (Blocked()) return false;
    if (!wait) return true;
    ScanEvents().WaitPast(seen, kPoll);
  }
}

}  // namespace korval::sim
