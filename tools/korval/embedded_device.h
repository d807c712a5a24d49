// The example device specification built into the tool, so that
// `korval scan` works without any file beside it.
#ifndef KORVAL_TOOLS_KORVAL_EMBEDDED_DEVICE_H_
#define KORVAL_TOOLS_KORVAL_EMBEDDED_DEVICE_H_

#include <string>

namespace korval::tool {

// Writes the embedded IPM file into a new private folder under $TMPDIR (or
// /tmp) and removes it again when destroyed.
class EmbeddedDevice {
 public:
  EmbeddedDevice() = default;
  ~EmbeddedDevice();
  EmbeddedDevice(const EmbeddedDevice&) = delete;
  EmbeddedDevice& operator=(const EmbeddedDevice&) = delete;

  // The path of the written file, or false with `*error` set.
  bool Materialise(std::string* path, std::string* error);

 private:
  std::string folder_;
  std::string file_;
};

// The file name of the embedded device specification.
const char* EmbeddedDeviceName();

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_EMBEDDED_DEVICE_H_
