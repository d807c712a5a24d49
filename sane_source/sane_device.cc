// SPDX-License-Identifier: MIT
#include "sane_source/sane_device.h"

namespace korval::sane_source {

namespace {

// Lists the scanners SANE finds and holds one open at a time, pairing each successful sane_init
// with a sane_exit. A listing starts and ends SANE within one call, while a successful Open leaves
// it running until Close, which the destructor and the next Open also call. Both keep korval's own
// names out through IsKorvalDevice.
std::string Text(SANE_String_Const text) { return text != nullptr ? text : ""; }

}  // namespace

// Searching from position 0 tests the prefix alone: "korval:0" matches, "korvalx" does not.
bool IsKorvalDevice(const std::string& name) { return name == "korval" || name.rfind("korval:", 0) == 0; }

bool ListSaneDevices(std::vector<SaneDeviceEntry>* devices, std::string* error) {
  devices->clear();
  SANE_Int version = 0;
  SANE_Status status = sane_init(&version, nullptr);
  if (status != SANE_STATUS_GOOD) {
    *error = std::string("SANE cannot start: ") + sane_strstatus(status);
    return false;
  }
  const SANE_Device** list = nullptr;
  status = sane_get_devices(&list, SANE_FALSE);
  if (status == SANE_STATUS_GOOD && list != nullptr) {
    for (; *list != nullptr; ++list) {
      SaneDeviceEntry entry{Text((*list)->name), Text((*list)->vendor), Text((*list)->model), Text((*list)->type)};
      if (!IsKorvalDevice(entry.name)) devices->push_back(entry);
    }
  }
  // The entries are copies by now, since the list belongs to SANE and ends with it.
  sane_exit();
  if (status != SANE_STATUS_GOOD) {
    *error = std::string("SANE cannot list its devices: ") + sane_strstatus(status);
    return false;
  }
  return true;
}

SaneDevice::~SaneDevice() { Close(); }

bool SaneDevice::Open(const std::string& name, std::string* error) {
  Close();
  if (IsKorvalDevice(name)) {
    *error = "'" + name + "' is korval's own SANE device; a server cannot take its pages from itself";
    return false;
  }
  if (name.empty()) {
    *error = "no SANE device named";
    return false;
  }
  SANE_Int version = 0;
  SANE_Status status = sane_init(&version, nullptr);
  if (status != SANE_STATUS_GOOD) {
    *error = std::string("SANE cannot start: ") + sane_strstatus(status);
    return false;
  }
  // Set before a later step can fail, so that Close knows it owes a sane_exit.
  initialised_ = true;
  name_ = name;
  title_ = name;
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list != nullptr) {
    for (; *list != nullptr; ++list) {
      if (Text((*list)->name) == name) title_ = Text((*list)->vendor) + " " + Text((*list)->model);
    }
  }
  status = sane_open(name.c_str(), &handle_);
  if (status != SANE_STATUS_GOOD) {
    // Cleared so that Close ends SANE without closing a handle that never opened.
    handle_ = nullptr;
    *error = "cannot open the SANE device '" + name + "': " + sane_strstatus(status);
    Close();
    return false;
  }
  return true;
}

void SaneDevice::Close() {
  if (handle_ != nullptr) sane_close(handle_);
  handle_ = nullptr;
  if (initialised_) sane_exit();
  initialised_ = false;
}

}  // namespace korval::sane_source
