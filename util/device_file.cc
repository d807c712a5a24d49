// SPDX-License-Identifier: MIT
#include "util/device_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "util/wide_text.h"

namespace korval::util {

namespace {

// Device files are a few kilobytes; more than this is no device file, and
// is not read whole to find that out.
constexpr std::streamsize kMaxDeviceFileBytes = 1 << 20;

std::string Complemented(std::string bytes) {
  for (char& byte : bytes) byte = static_cast<char>(~static_cast<unsigned char>(byte));
  return bytes;
}

// Looser than LooksLikeText: the loader takes control characters in
// values, so a device file's text may hold them; binary data does not
// pass as well-formed UTF-8 without NUL bytes.
bool DecodesToText(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) return true;
  return IsUtf8(bytes) && bytes.find('\0') == std::string::npos;
}

}  // namespace

bool LooksLikeText(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) return true;
  const std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const std::string text = bytes.substr(start);
  if (!IsUtf8(text)) return false;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') || c == 0x7F) return false;
  }
  return true;
}

std::string DeviceFileProblem(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::string();
  if (S_ISDIR(info.st_mode)) return path + " is a folder, not a device file";
  if (!S_ISREG(info.st_mode)) {
    // The null device is what a newcomer names most often; it reads as
    // nothing.
    struct stat null_device {};
    if (S_ISCHR(info.st_mode) && stat("/dev/null", &null_device) == 0 && info.st_rdev == null_device.st_rdev) {
      return path + " is empty (the null device), not a device file";
    }
    return path + " is a device, FIFO or socket, not a device file";
  }
  if (info.st_size == 0) return path + " is empty, not a device file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string bytes(static_cast<std::size_t>(std::min<std::streamsize>(info.st_size, kMaxDeviceFileBytes)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (DecodesToText(Complemented(bytes))) return std::string();
  if (LooksLikeText(bytes)) {
    if (bytes.find('[') != std::string::npos && bytes.find('=') != std::string::npos) {
      return path + " is INI text that was never encoded; run 'korval ipm encode " + path + " OUT' first";
    }
    return path + " is text, not a device file";
  }
  return path + " is not a device file: it does not decode to text";
}

}  // namespace korval::util
