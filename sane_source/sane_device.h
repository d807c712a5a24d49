// SPDX-License-Identifier: MIT
// A scanner reached through SANE's dll layer: the library's life (one
// sane_init/sane_exit around each open device or listing), the devices it
// finds and one open handle.
//
// The korval backend is never used as a source: a server that read its own
// offer would feed on itself.
#ifndef KORVAL_SANE_SOURCE_SANE_DEVICE_H_
#define KORVAL_SANE_SOURCE_SANE_DEVICE_H_

#include <sane/sane.h>

#include <string>
#include <vector>

namespace korval::sane_source {

struct SaneDeviceEntry {
  std::string name;  // as sane_open takes it ("test:0")
  std::string vendor;
  std::string model;
  std::string type;
};

// The devices the dll layer finds, the korval backend's left out. False
// with `*error` when SANE cannot start.
bool ListSaneDevices(std::vector<SaneDeviceEntry>* devices, std::string* error);

// Whether `name` belongs to the korval backend ("korval" or "korval:...").
bool IsKorvalDevice(const std::string& name);

class SaneDevice {
 public:
  SaneDevice() = default;
  ~SaneDevice();  // Close
  SaneDevice(const SaneDevice&) = delete;
  SaneDevice& operator=(const SaneDevice&) = delete;

  // Starts SANE and opens `name`. False with `*error` set (an unknown
  // device, the korval backend, or what SANE says).
  bool Open(const std::string& name, std::string* error);
  void Close();

  SANE_Handle handle() const { return handle_; }
  const std::string& name() const { return name_; }
  // "Vendor Model" from the device list, or the name.
  const std::string& title() const { return title_; }

 private:
  SANE_Handle handle_ = nullptr;
  bool initialised_ = false;
  std::string name_;
  std::string title_;
};

}  // namespace korval::sane_source

#endif  // KORVAL_SANE_SOURCE_SANE_DEVICE_H_
