// SPDX-License-Identifier: MIT
#include "xfer/xfer_test_support.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <korval/result_codes.h>

namespace korval::testing {

// Drives a transfer image through its public calls and shows what came out of it. AllocateAndWrite
// sizes the image from a picture model and feeds it the model's lines in batches, StoredRowsOf
// then copies the result back for comparison, and OpenSegmentFiles looks at the process's own
// descriptors for the files behind the storage. Each row is copied before the next address is
// requested, because moving to another segment replaces the mapped view.
std::vector<unsigned char> StoredRowsOf(XferImageData& image) {
  XFER_IMAGE_PROPERTY property{};
  image.GetProperty(&property);
  std::vector<unsigned char> out;
  for (KULONG row = 0; row < property.Height; ++row) {
    unsigned char* address = nullptr;
    if (image.GetLineAddress(row, 0, &address) != 0) return {};
    out.insert(out.end(), address, address + property.BytesPerLine);
  }
  return out;
}

KULONG AllocateAndWrite(XferImageData& image, const PictureModel& model, std::uint32_t orientation, bool swap,
                        std::uint32_t storage_kind, const std::wstring& folder, std::uint32_t batch) {
  const PixelFormat format = model.format();
  const std::uint32_t lines = model.lines();
  KULONG result = image.Allocate(model.pixels(), lines, format.bits_per_sample, format.samples_per_pixel,
                                 orientation, 300, 0, storage_kind, folder.c_str());
  if (result != 0) return result;
  // Set before the first batch so that all lines are stored in the same sample order.
  if (!swap) image.SetSwapFlag(0);
  // The 3 extra bytes expose code that takes the pitch for the line length: from a batch's second
  // line on it would read shifted data.
  const std::uint32_t pitch = model.LineBytes() + 3;
  for (std::uint32_t first = 0; first < lines; first += batch) {
    std::uint32_t count = std::min(batch, lines - first);
    std::vector<unsigned char> source = model.ScanLines(first, count, pitch);
    result = image.WriteLines(source.data(), first, count, pitch);
    if (result != 0) return result;
  }
  return 0;
}

std::vector<OpenSegmentFile> OpenSegmentFiles(const std::string& folder) {
  std::vector<OpenSegmentFile> files;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return files;
  const std::string prefix = folder + "/~XF";
  while (dirent* entry = ::readdir(fds)) {
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[4096];
    // readlink adds no terminator, so one byte is kept free for it. Entries that are not links,
    // such as "." and "..", fail here and are skipped.
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, prefix.c_str(), prefix.size()) == 0) {
      files.push_back({std::atoi(entry->d_name), target});
    }
  }
  ::closedir(fds);
  return files;
}

}  // namespace korval::testing
