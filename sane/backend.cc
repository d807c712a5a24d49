// SPDX-License-Identifier: MIT
// The SANE 1 entry points of libsane-korval: thin translators to one
// ScannerHandle over the simulated scanner. SANE's dll loader finds them
// under the backend's prefix (sane_korval_init, ...). No exception leaves
// an entry point.
#include <sane/sane.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sane/config_file.h"
#include "sane/document_loader.h"
#include "sane/scanner_handle.h"
#include "sim/embedded_device.h"
#include "sim/sim_device.h"

#define KORVAL_SANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace korval::sane {
namespace {

constexpr const char* kDeviceName = "sim";

// Everything between sane_init and sane_exit. The library's databases are
// process-wide, so there is one device and at most one open handle.
struct Backend {
  sim::EmbeddedDevice embedded;
  sim::DeviceInfo device;
  bool loaded = false;
  std::string model;
  SANE_Device entry{};
  const SANE_Device* list[2] = {nullptr, nullptr};
  std::unique_ptr<ScannerHandle> handle;
  std::vector<std::string> documents;  // from korval.conf
};

Backend* g_backend = nullptr;

// The device file named in korval.conf, or the example device.
bool FindDeviceFile(Backend* backend, std::string* path, std::string* error) {
  BackendConfig config = ReadConfig(ConfigFolders(std::getenv("SANE_CONFIG_DIR"), KORVAL_SANE_CONFIG_DIR));
  backend->documents = config.documents;
  return sim::FindDeviceFile(config.device_file, &backend->embedded, path, error);
}

ScannerHandle* HandleOf(SANE_Handle handle) {
  if (g_backend == nullptr || handle == nullptr || handle != g_backend->handle.get()) return nullptr;
  return static_cast<ScannerHandle*>(handle);
}

template <typename Call>
SANE_Status Guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return SANE_STATUS_NO_MEM;
  } catch (...) {
    return SANE_STATUS_IO_ERROR;
  }
}

}  // namespace
}  // namespace korval::sane

using korval::sane::Guarded;
using korval::sane::HandleOf;
using korval::sane::ScannerHandle;
using korval::sane::g_backend;

KORVAL_SANE_EXPORT SANE_Status sane_korval_init(SANE_Int* version_code, SANE_Auth_Callback) {
  if (version_code != nullptr) *version_code = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, SANE_CURRENT_MINOR, 0);
  return Guarded([] {
    if (g_backend != nullptr) return SANE_STATUS_GOOD;
    auto backend = std::make_unique<korval::sane::Backend>();
    std::string path, error;
    if (korval::sane::FindDeviceFile(backend.get(), &path, &error) &&
        korval::sim::LoadDevice(path, &backend->device, &error)) {
      backend->loaded = true;
      // "KORVAL DS-1" is shown as vendor "KORVAL", model "DS-1".
      const std::string vendor = "KORVAL";
      backend->model = backend->device.product.empty() ? "simulated scanner" : backend->device.product;
      if (backend->model.size() > vendor.size() && backend->model.compare(0, vendor.size() + 1, vendor + " ") == 0) {
        backend->model.erase(0, vendor.size() + 1);
      }
      backend->entry = SANE_Device{korval::sane::kDeviceName, "KORVAL", backend->model.c_str(), "flatbed scanner"};
      backend->list[0] = &backend->entry;
    } else {
      // The backend stays usable; it just lists no device.
      std::fprintf(stderr, "[korval] %s\n", error.c_str());
    }
    g_backend = backend.release();
    return SANE_STATUS_GOOD;
  });
}

KORVAL_SANE_EXPORT void sane_korval_exit(void) {
  try {
    delete g_backend;  // closes the handle, joins its threads, removes the example device
  } catch (...) {
  }
  g_backend = nullptr;
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_get_devices(const SANE_Device*** device_list, SANE_Bool) {
  if (device_list == nullptr) return SANE_STATUS_INVAL;
  static const SANE_Device* const kNone[1] = {nullptr};
  *device_list = g_backend != nullptr ? g_backend->list : const_cast<const SANE_Device**>(kNone);
  return SANE_STATUS_GOOD;
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_open(SANE_String_Const name, SANE_Handle* handle) {
  if (handle == nullptr) return SANE_STATUS_INVAL;
  *handle = nullptr;
  if (g_backend == nullptr || !g_backend->loaded) return SANE_STATUS_INVAL;
  // Through the dll loader the name arrives without the "korval:" prefix.
  if (name != nullptr && *name != '\0' && std::strcmp(name, korval::sane::kDeviceName) != 0 &&
      std::strcmp(name, "korval:sim") != 0) {
    return SANE_STATUS_INVAL;
  }
  if (g_backend->handle != nullptr) return SANE_STATUS_DEVICE_BUSY;
  return Guarded([&] {
    // KORVAL_DOCUMENTS (one file, FILE:PAGE or folder) stands for the
    // configured documents for one run: front ends pass no file names.
    std::vector<std::string> documents = g_backend->documents;
    const char* for_this_run = std::getenv("KORVAL_DOCUMENTS");
    if (for_this_run != nullptr && *for_this_run != '\0') documents = {for_this_run};
    std::unique_ptr<korval::sim::PageSource> paper;
    if (!documents.empty()) {
      std::string error;
      paper = korval::sane::LoadDocumentSource(documents, &error);
      if (!paper) {
        std::fprintf(stderr, "[korval] %s\n", error.c_str());
        return SANE_STATUS_IO_ERROR;
      }
    }
    auto opened = std::make_unique<ScannerHandle>(g_backend->device, std::move(paper));
    if (!opened->ok()) return SANE_STATUS_NO_MEM;
    g_backend->handle = std::move(opened);
    *handle = g_backend->handle.get();
    return SANE_STATUS_GOOD;
  });
}

KORVAL_SANE_EXPORT void sane_korval_close(SANE_Handle handle) {
  if (HandleOf(handle) == nullptr) return;
  try {
    g_backend->handle.reset();
  } catch (...) {
  }
}

KORVAL_SANE_EXPORT const SANE_Option_Descriptor* sane_korval_get_option_descriptor(SANE_Handle handle,
                                                                                    SANE_Int option) {
  ScannerHandle* scanner = HandleOf(handle);
  return scanner != nullptr ? scanner->options().Descriptor(option) : nullptr;
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                          void* value, SANE_Int* info) {
  ScannerHandle* scanner = HandleOf(handle);
  if (scanner == nullptr) return SANE_STATUS_INVAL;
  return Guarded([&] { return scanner->options().Control(option, action, value, info); });
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_get_parameters(SANE_Handle handle, SANE_Parameters* parameters) {
  ScannerHandle* scanner = HandleOf(handle);
  if (scanner == nullptr) return SANE_STATUS_INVAL;
  return Guarded([&] { return scanner->GetParameters(parameters); });
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_start(SANE_Handle handle) {
  ScannerHandle* scanner = HandleOf(handle);
  if (scanner == nullptr) return SANE_STATUS_INVAL;
  return Guarded([&] { return scanner->Start(); });
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                                                SANE_Int* length) {
  ScannerHandle* scanner = HandleOf(handle);
  if (scanner == nullptr) {
    if (length != nullptr) *length = 0;
    return SANE_STATUS_INVAL;
  }
  return Guarded([&] { return scanner->Read(data, max_length, length); });
}

// Safe in a signal handler: no allocation, no lock.
KORVAL_SANE_EXPORT void sane_korval_cancel(SANE_Handle handle) {
  if (g_backend == nullptr || handle == nullptr || handle != g_backend->handle.get()) return;
  static_cast<ScannerHandle*>(handle)->Cancel();
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
  ScannerHandle* scanner = HandleOf(handle);
  if (scanner == nullptr) return SANE_STATUS_INVAL;
  return scanner->SetIoMode(non_blocking);
}

// A blocking backend has no descriptor to select on.
KORVAL_SANE_EXPORT SANE_Status sane_korval_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
  if (HandleOf(handle) == nullptr || fd == nullptr) return SANE_STATUS_INVAL;
  return SANE_STATUS_UNSUPPORTED;
}
