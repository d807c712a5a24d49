// SPDX-License-Identifier: MIT
// Helpers shared by the transfer image tests.
#ifndef KORVAL_TESTS_XFER_XFER_TEST_SUPPORT_H_
#define KORVAL_TESTS_XFER_XFER_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "imagedb/xfer_image_data.h"
#include "xfer/picture_model.h"

namespace korval::testing {

// Every stored row, from storage row 0 on, read through GetLineAddress
// without the bottom-up flag; empty when a row cannot be addressed.
std::vector<unsigned char> StoredRowsOf(XferImageData& image);

// Allocates `image` for `model`'s picture and writes it in batches of
// `batch` lines (the last one shorter) with a pitch a few bytes longer than
// a line. Returns the first non-zero result.
KULONG AllocateAndWrite(XferImageData& image, const PictureModel& model, std::uint32_t orientation, bool swap,
                        std::uint32_t storage_kind, const std::wstring& folder, std::uint32_t batch);

// A segment file the process has open: its descriptor and what
// /proc/self/fd says it is (the name it had, marked " (deleted)").
struct OpenSegmentFile {
  int fd;
  std::string target;
};

// The segment files the process has open in `folder` (they have no
// directory entry, so /proc/self/fd is the only place they show).
std::vector<OpenSegmentFile> OpenSegmentFiles(const std::string& folder);

}  // namespace korval::testing

#endif  // KORVAL_TESTS_XFER_XFER_TEST_SUPPORT_H_
