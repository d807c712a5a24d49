// SPDX-License-Identifier: MIT
// The example device specification built into the simulated scanner, so that
// it works without any file beside the program.
#ifndef KORVAL_SIM_EMBEDDED_DEVICE_H_
#define KORVAL_SIM_EMBEDDED_DEVICE_H_

#include <string>

namespace korval::sim {

// Writes the embedded IPM file into a new private folder under $TMPDIR (or
// /tmp) and removes it again when destroyed; or, placed in memory, into an
// anonymous memory file the process holds (reached by its /proc/self/fd
// path), which costs no file system work and leaves nothing behind a
// killed process. Where the system offers no such file, the folder is used.
class EmbeddedDevice {
 public:
  enum class Placement { kTemporaryFolder, kMemory };

  explicit EmbeddedDevice(Placement placement = Placement::kTemporaryFolder) : placement_(placement) {}
  ~EmbeddedDevice();
  EmbeddedDevice(const EmbeddedDevice&) = delete;
  EmbeddedDevice& operator=(const EmbeddedDevice&) = delete;

  // The path of the written file, or false with `*error` set.
  bool Materialise(std::string* path, std::string* error);

 private:
  bool InMemory(std::string* path);

  Placement placement_;
  std::string folder_;
  std::string file_;
  int memory_fd_ = -1;
};

// The file name of the embedded device specification.
const char* EmbeddedDeviceName();

// The device specification a front end scans with: `named` made absolute
// (the loader finds the file in the folder of the path it is given), or,
// when `named` is empty, the embedded example written out by `embedded`.
// False with `*error` set when neither can be had, or when the named file
// is plainly no device file (util::DeviceFileProblem: a folder, empty, INI
// text that was never encoded, ...).
bool FindDeviceFile(const std::string& named, EmbeddedDevice* embedded, std::string* path, std::string* error);

}  // namespace korval::sim

#endif  // KORVAL_SIM_EMBEDDED_DEVICE_H_
