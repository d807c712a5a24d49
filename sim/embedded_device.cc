// SPDX-License-Identifier: MIT
#include "sim/embedded_device.h"

#include <sys/mman.h>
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

namespace {

// The file's bytes: the stored form complements every byte of the text.
std::vector<unsigned char> StoredDevice() {
  std::vector<unsigned char> stored(kEmbeddedDeviceText, kEmbeddedDeviceText + kEmbeddedDeviceText_size);
  for (unsigned char& byte : stored) byte = static_cast<unsigned char>(~byte);
  return stored;
}

}  // namespace

EmbeddedDevice::~EmbeddedDevice() {
  if (memory_fd_ >= 0) close(memory_fd_);
  if (!file_.empty()) std::remove(file_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

bool EmbeddedDevice::InMemory(std::string* path) {
  if (memory_fd_ >= 0) {
    *path = "/proc/self/fd/" + std::to_string(memory_fd_);
    return true;
  }
  const int fd = memfd_create(EmbeddedDeviceName(), MFD_CLOEXEC);
  if (fd < 0) return false;
  const std::vector<unsigned char> stored = StoredDevice();
  std::size_t written = 0;
  while (written < stored.size()) {
    const ssize_t count = write(fd, stored.data() + written, stored.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  const std::string reached = "/proc/self/fd/" + std::to_string(fd);
  // Without /proc the path leads nowhere: the folder is used instead.
  if (written != stored.size() || access(reached.c_str(), R_OK) != 0) {
    close(fd);
    return false;
  }
  memory_fd_ = fd;
  *path = reached;
  return true;
}

bool EmbeddedDevice::Materialise(std::string* path, std::string* error) {
  if (placement_ == Placement::kMemory && InMemory(path)) return true;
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
  const std::vector<unsigned char> stored = StoredDevice();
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
