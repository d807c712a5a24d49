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
#include <type_traits>
#include <vector>

#include "documents/make_document_source.h"
#include "sane/behaviour_config.h"
#include "sane/config_file.h"
#include "sane/environment_check.h"
#include "documents/make_document_source.h"
#include "sane/scanner_handle.h"
#include "sim/embedded_device.h"
#include "sim/session.h"

#define KORVAL_SANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace korval::sane {
namespace {

// The name of the example device built in, offered when korval.conf names
// no device.
constexpr const char* kExampleName = "sim";
constexpr const char* kPrefix = "korval:";

// One device of korval.conf, as sane_get_devices lists it.
struct DeviceEntry {
  std::string name;
  std::string path;  // the device file, absolute
  std::string model;
  std::string type;
  SANE_Device device{};
};

// Everything between sane_init and sane_exit. The library's databases are
// process-wide: they hold one device's parameters at a time, so at most one
// handle is open, on the device last loaded.
struct Backend {
  // In memory: a front end such as scanimage starts a process per scan,
  // and the folder's creation and removal on disk took longer than the
  // rest of its start.
  sim::EmbeddedDevice embedded{sim::EmbeddedDevice::Placement::kMemory};
  sim::Session session;
  std::vector<std::unique_ptr<DeviceEntry>> devices;
  std::vector<const SANE_Device*> list;
  std::string loaded_path;  // whose parameters the session holds
  std::unique_ptr<ScannerHandle> handle;
  std::vector<std::string> documents;  // from korval.conf
};

Backend* g_backend = nullptr;

// "KORVAL DS-1" is shown as vendor "KORVAL", model "DS-1".
std::string ModelOf(const std::string& product) {
  const std::string vendor = "KORVAL ";
  if (product.empty()) return "simulated scanner";
  if (product.size() > vendor.size() && product.compare(0, vendor.size(), vendor) == 0) {
    return product.substr(vendor.size());
  }
  return product;
}

// The SANE standard's device type: a platen makes a flatbed, a feeder
// without one a sheetfed scanner, a film unit alone a film scanner.
const char* DeviceType(const sim::DeviceInfo& info) {
  if (info.sources.empty() || info.Find(sim::Source::kPlaten) != nullptr) return "flatbed scanner";
  if (info.Find(sim::Source::kFeeder) != nullptr || info.Find(sim::Source::kDuplex) != nullptr) {
    return "sheetfed scanner";
  }
  return "film scanner";
}

// Loads each device of korval.conf (or the example) once, to list it; a
// device that cannot be loaded is reported and left out.
void ListDevices(Backend* backend) {
  BackendConfig config = ReadConfig(ConfigFolders(std::getenv("SANE_CONFIG_DIR"), KORVAL_SANE_CONFIG_DIR));
  backend->documents = config.documents;
  if (config.devices.empty()) config.devices.push_back(ConfiguredDevice{"", kExampleName});
  ApplyBehaviour(config, &backend->session);
  for (const ConfiguredDevice& configured : config.devices) {
    auto entry = std::make_unique<DeviceEntry>();
    std::string error;
    if (!sim::FindDeviceFile(configured.file, &backend->embedded, &entry->path, &error) ||
        !backend->session.Open(entry->path, &error)) {
      std::fprintf(stderr, "[korval] %s\n", error.c_str());
      continue;
    }
    backend->loaded_path = entry->path;
    const sim::DeviceInfo& info = backend->session.device();
    entry->name = configured.name;
    entry->model = ModelOf(info.product);
    entry->type = DeviceType(info);
    entry->device = SANE_Device{entry->name.c_str(), "KORVAL", entry->model.c_str(), entry->type.c_str()};
    backend->devices.push_back(std::move(entry));
  }
  for (const auto& entry : backend->devices) backend->list.push_back(&entry->device);
  backend->list.push_back(nullptr);
}

// The device of `name` ("NAME" or "korval:NAME"; empty: the first), or null.
const DeviceEntry* FindEntry(Backend* backend, const char* name) {
  if (name == nullptr || *name == '\0') return backend->devices.empty() ? nullptr : backend->devices.front().get();
  std::string wanted = name;
  if (wanted.compare(0, std::strlen(kPrefix), kPrefix) == 0) wanted.erase(0, std::strlen(kPrefix));
  for (const auto& entry : backend->devices) {
    if (entry->name == wanted) return entry.get();
  }
  return nullptr;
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
    korval::sane::WarnUnknownVariablesOnce();
    auto backend = std::make_unique<korval::sane::Backend>();
    // The backend stays usable when no device loads; it just lists none.
    korval::sane::ListDevices(backend.get());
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
  *device_list = g_backend != nullptr ? g_backend->list.data() : const_cast<const SANE_Device**>(kNone);
  return SANE_STATUS_GOOD;
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_open(SANE_String_Const name, SANE_Handle* handle) {
  if (handle == nullptr) return SANE_STATUS_INVAL;
  *handle = nullptr;
  if (g_backend == nullptr) return SANE_STATUS_INVAL;
  // Through the dll loader the name arrives without the "korval:" prefix.
  const korval::sane::DeviceEntry* entry = korval::sane::FindEntry(g_backend, name);
  if (entry == nullptr) return SANE_STATUS_INVAL;
  // One device's parameters at a time: any open device makes the others busy.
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
      paper = korval::documents::MakeDocumentSource(documents, &error);
      if (!paper) {
        std::fprintf(stderr, "[korval] %s\n", error.c_str());
        return SANE_STATUS_IO_ERROR;
      }
    }
    if (g_backend->loaded_path != entry->path) {
      std::string error;
      g_backend->loaded_path.clear();
      if (!g_backend->session.Open(entry->path, &error)) {
        std::fprintf(stderr, "[korval] %s\n", error.c_str());
        return SANE_STATUS_IO_ERROR;
      }
      g_backend->loaded_path = entry->path;
    }
    auto opened = std::make_unique<ScannerHandle>(&g_backend->session, std::move(paper));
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

// A caller may pass any integer as the action: its bytes are checked as an
// integer before the value is used as a SANE_Action, which may hold only
// the enumeration's values.
KORVAL_SANE_EXPORT SANE_Status sane_korval_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                          void* value, SANE_Int* info) {
  if (info != nullptr) *info = 0;
  ScannerHandle* scanner = HandleOf(handle);
  if (scanner == nullptr) return SANE_STATUS_INVAL;
  std::underlying_type_t<SANE_Action> action_number = 0;
  static_assert(sizeof action_number == sizeof action);
  std::memcpy(&action_number, &action, sizeof action_number);
  if (action_number != SANE_ACTION_GET_VALUE && action_number != SANE_ACTION_SET_VALUE &&
      action_number != SANE_ACTION_SET_AUTO) {
    return SANE_STATUS_INVAL;
  }
  return Guarded([&] { return scanner->ControlOption(option, action, value, info); });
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
  return Guarded([&] { return scanner->SetIoMode(non_blocking); });
}

KORVAL_SANE_EXPORT SANE_Status sane_korval_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
  ScannerHandle* scanner = HandleOf(handle);
  if (scanner == nullptr || fd == nullptr) return SANE_STATUS_INVAL;
  return Guarded([&] { return scanner->GetSelectFd(fd); });
}
