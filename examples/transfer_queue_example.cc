// SPDX-License-Identifier: MIT
// A scanning thread and a delivering thread meeting in the transfer queue:
// the scanner allocates each page as a scan image, writes its lines and
// marks it complete; the deliverer takes each page from the queue, saves
// page 1 as a BMP file and takes page 2 as a DIB handle.
//
//   transfer_queue_example [OUT_DIR]
#include <korval/korval.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr KULONG kWidth = 320;   // pixels per scan line
constexpr KULONG kHeight = 200;  // scan lines
constexpr KULONG kPages = 2;

std::wstring WidenAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Polls `ready` until it holds, or the database is blocked by a failure or
// a cancel (then false).
template <typename Ready>
bool WaitFor(Ready ready) {
  while (!ready()) {
    if (g_ImageDB.IsBlockOut() != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Scan() {
  g_ImageDB.SetThreadFlag(ImageDB::kScanningThreadFlag, 1);
  std::vector<unsigned char> lines(kWidth * 16);
  for (KULONG page = 1; page <= kPages; ++page) {
    // 8-bit grey, orientation 0, 100 dpi, in memory (storage kind 1),
    // delivery mode 0: wait for delivery when memory runs out; no folder
    // for segment files.
    if (g_ImageDB.AllocateScanImageData(kWidth, kHeight, 8, 1, 0, 100, 0, 0, 1, L"") != 0) break;
    KULONG rc = 0;
    for (KULONG y = 0; y < kHeight && rc == 0; y += 16) {
      KULONG count = std::min<KULONG>(16, kHeight - y);
      for (KULONG i = 0; i < count; ++i) std::memset(&lines[i * kWidth], static_cast<int>((y + i) * page), kWidth);
      // `count` lines, `kWidth` bytes apart in `lines`, from scan line y on.
      rc = g_ImageDB.WriteScanImageData(lines.data(), y, count, kWidth);
    }
    if (rc != 0 || g_ImageDB.SetEnableReadXferData() != 0) break;
  }
  g_ImageDB.SetThreadFlag(ImageDB::kScanningThreadFlag, 0);
}

bool DeliverPage(KULONG page, const std::string& out_dir) {
  int valid = 0, complete = 0;
  // Takes the oldest queued page as the current transfer image.
  if (!WaitFor([&] { return g_ImageDB.IsEnableGetXferProperty(&valid) == 0 && valid != 0; })) return false;
  XFER_IMAGE_PROPERTY property = {};
  if (g_ImageDB.GetXferImageProperty(&property) != 0) return false;
  if (!WaitFor([&] { return g_ImageDB.IsEnableReadXferData(&complete) == 0 && complete != 0; })) return false;
  if (page == 1) {
    std::string path = out_dir + "/page-1.bmp";
    if (g_ImageDB.SaveXferImageData(WidenAscii(path).c_str()) != 0) return false;
    std::printf("page 1: %ux%u, saved as %s\n", property.Width, property.Height, path.c_str());
  } else {
    void* handle = nullptr;
    if (g_ImageDB.GetXferImageDataDIBHandle(&handle) != 0) return false;
    // The packed DIB starts with its 40-byte info header: size, width, height.
    const auto* dib = static_cast<const unsigned char*>(korval_global_lock(handle));
    std::int32_t header_size = 0, width = 0, height = 0;
    std::memcpy(&header_size, dib, 4);
    std::memcpy(&width, dib + 4, 4);
    std::memcpy(&height, dib + 8, 4);
    std::printf("page %u: DIB of %zu bytes, header %d, %dx%d\n", page, korval_global_size(handle), header_size,
                width, height);
    korval_global_unlock(handle);
    korval_global_free(handle);  // the host owns the handed-out block
    if (width != static_cast<std::int32_t>(kWidth) || height != static_cast<std::int32_t>(kHeight)) return false;
  }
  return g_ImageDB.CloseXferImageData() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir = argc > 1 ? argv[1] : ".";
  if (g_ImageDB.Initialize() != 0) return 1;
  g_ImageDB.SetTotalPage(static_cast<int>(kPages));

  bool delivered = true;
  std::thread scanner(Scan);
  std::thread deliverer([&] {
    g_ImageDB.SetThreadFlag(ImageDB::kDeliveringThreadFlag, 1);
    for (KULONG page = 1; page <= kPages && delivered; ++page) delivered = DeliverPage(page, out_dir);
    // A failed delivery stops the scanner too.
    if (!delivered) g_ImageDB.SetCancelFlag();
    g_ImageDB.SetThreadFlag(ImageDB::kDeliveringThreadFlag, 0);
  });
  // Both workers lower their flags on the way out; join them before exit.
  g_ImageDB.WaitThreadFlag(60000);
  scanner.join();
  deliverer.join();

  KULONG error = g_ImageDB.GetErrorMessage();
  g_ImageDB.CloseAllXferImageData();
  if (!delivered || error != 0) {
    std::fprintf(stderr, "transfer failed: 0x%X\n", error);
    return 1;
  }
  return 0;
}
