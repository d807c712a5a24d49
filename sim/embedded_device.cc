// SPDX-License-Identifier: MIT
#include "sim/embedded_device.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/device_file.h"
#include "util/temp_folder.h"

// The device's INI text; the file is stored with every byte complemented.
extern const unsigned char kEmbeddedDeviceText[];
extern const std::size_t kEmbeddedDeviceText_size;

namespace korval::sim {

const char* EmbeddedDeviceName() { return KORVAL_EMBEDDED_DEVICE_NAME; }

EmbeddedDevice::~EmbeddedDevice() {
  if (!file_.empty()) std::remove(file_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

bool EmbeddedDevice::Materialise(std::string* path, std::string* error) {
  // The process id in the name lets `korval serve` remove the folders of
  // processes that were killed before they could.
  std::string pattern = util::TemporaryFolder() + "/korval-device-" + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    *error = "cannot create a folder for the example device under " + pattern;
    return false;
  }
  folder_ = name.data();
  file_ = folder_ + "/" + EmbeddedDeviceName();
  std::vector<unsigned char> stored(kEmbeddedDeviceText, kEmbeddedDeviceText + kEmbeddedDeviceText_size);
  for (unsigned char& byte : stored) byte = static_cast<unsigned char>(~byte);
  std::FILE* out = std::fopen(file_.c_str(), "wbx");
  bool ok = out != nullptr && std::fwrite(stored.data(), 1, stored.size(), out) == stored.size();
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (!ok) {
    *error = "cannot write the example device to " + file_;
    return false;
  }
  *path = file_;
  return true;
}

bool FindDeviceFile(const std::string& named, EmbeddedDevice* embedded, std::string* path, std::string* error) {
  if (named.empty()) return embedded->Materialise(path, error);
  char* resolved = realpath(named.c_str(), nullptr);
  if (resolved == nullptr) {
    *error = "cannot open " + named + ": " + std::strerror(errno);
    return false;
  }
  *path = resolved;
  std::free(resolved);
  *error = util::DeviceFileProblem(named);
  return error->empty();
}

}  // namespace korval::sim
