// SPDX-License-Identifier: MIT
// One image written by a scanning thread while a delivering thread reads
// it and a third thread aborts: every row read is either still empty or
// complete, segment view switches by one thread never pull a view from
// under the other, and an abort ends both sides with IDB_ERR_BLOCKED.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <korval/result_codes.h>

#include "imagedb/xfer_image_data.h"
#include "support/temp_dir.h"

namespace korval::testing {
namespace {

// 4-byte rows; the last 64 storage rows (picture rows 0 to 63) are the
// second segment file.
constexpr KULONG kWidth = 4;
constexpr KULONG kHeight = 33554176 + 64;
constexpr KULONG kWindow = 128;  // picture rows 0..127 straddle the boundary

void LineOf(KULONG y, unsigned char* line) {
  for (KULONG x = 0; x < kWidth; ++x) line[x] = static_cast<unsigned char>(0x80 | (y * 3 + x));
}

bool RowIsEmptyOrWhole(const unsigned char* row, KULONG y) {
  unsigned char expected[kWidth];
  LineOf(y, expected);
  bool empty = true;
  bool whole = true;
  for (KULONG x = 0; x < kWidth; ++x) {
    empty = empty && row[x] == 0;
    whole = whole && row[x] == expected[x];
  }
  return empty || whole;
}

TEST(XferConcurrencyTest, ReaderSeesEmptyOrWholeRowsWhileTheWriterSwitchesSegments) {
  TempDir dir;
  XferImageData image;
  ASSERT_EQ(image.Allocate(kWidth, kHeight, 8, 1, 0, 300, 0, 2, Wide(dir.path()).c_str()), 0u);
  std::atomic<bool> written{false};
  std::atomic<int> bad_rows{0};
  std::atomic<int> failures{0};

  std::thread writer([&] {
    // Alternate between the two segments so that nearly every line moves
    // the view.
    for (KULONG k = 0; k < kWindow / 2; ++k) {
      for (KULONG y : {k, kWindow / 2 + k}) {
        unsigned char line[kWidth];
        LineOf(y, line);
        if (image.WriteLines(line, y, 1, kWidth) != 0) failures.fetch_add(1);
      }
    }
    written.store(true);
  });
  std::thread reader([&] {
    std::vector<unsigned char> rows(kWindow * kWidth);
    bool last = false;
    while (!last) {
      last = written.load();
      if (image.ReadLines(rows.data(), 0, kWindow, kWidth) != 0) {
        failures.fetch_add(1);
        return;
      }
      for (KULONG y = 0; y < kWindow; ++y) {
        if (!RowIsEmptyOrWhole(rows.data() + y * kWidth, y)) bad_rows.fetch_add(1);
        if (last && rows[y * kWidth] == 0) bad_rows.fetch_add(1);  // after the writer, all there
      }
    }
  });
  std::thread prober([&] {
    while (!written.load()) {
      XFER_IMAGE_PROPERTY property{};
      if (image.GetProperty(&property) != 0 || property.Height != kHeight) failures.fetch_add(1);
      unsigned char* header = nullptr;
      if (image.GetHeaderAddress(&header) != 0) failures.fetch_add(1);
      std::this_thread::yield();
    }
  });
  writer.join();
  reader.join();
  prober.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(bad_rows.load(), 0);
}

TEST(XferConcurrencyTest, AnAbortEndsTheWriterAndTheReaderWithBlocked) {
  XferImageData image;
  ASSERT_EQ(image.Allocate(300, 2000, 8, 3, 6, 300, 0, 1, nullptr), 0u);
  std::atomic<int> lines_written{0};
  std::atomic<KULONG> writer_end{0};
  std::atomic<KULONG> reader_end{0};

  std::thread writer([&] {
    std::vector<unsigned char> line(900, 0x42);
    for (KULONG y = 0; y < 2000; ++y) {
      KULONG result = image.WriteLines(line.data(), y, 1, 900);
      if (result != 0) {
        writer_end.store(result);
        return;
      }
      lines_written.fetch_add(1);
    }
  });
  std::thread reader([&] {
    std::vector<unsigned char> row(6000);
    for (;;) {
      KULONG result = image.ReadLines(row.data(), 0, 1, 6000);
      if (result != 0) {
        reader_end.store(result);
        return;
      }
    }
  });
  while (lines_written.load() < 20) std::this_thread::yield();
  image.SetAbortFlag();
  writer.join();
  reader.join();
  // The writer may have finished all lines before the abort; otherwise it
  // stopped with the abort's code, as the reader must.
  EXPECT_TRUE(writer_end.load() == IDB_ERR_BLOCKED || lines_written.load() == 2000);
  EXPECT_EQ(reader_end.load(), IDB_ERR_BLOCKED);
  EXPECT_EQ(image.IsAborted(), 1);
}

}  // namespace
}  // namespace korval::testing
