// SPDX-License-Identifier: MIT
// `korval serve`: the simulated scanner as an eSCL network scanner.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "escl/txt_record.h"
#include "sim/embedded_device.h"
#include "util/temp_folder.h"
#include "tools/korval/cancel_signal.h"
#include "tools/korval/command.h"
#include "tools/korval/command_line.h"
#include "server/announcer.h"
#include "server/escl_service.h"
#include "server/http_server.h"
#include "tools/korval/serve_options.h"
#include "server/serve_scanner.h"
#ifdef KORVAL_HAVE_SANE_SOURCE
#include "sane_source/sane_scanner.h"
#endif

namespace korval::tool {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A private folder for page storage that spills to files; removed with
// whatever the library left in it.
class PrivateFolder {
 public:
  ~PrivateFolder() {
    if (path_.empty()) return;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
          unlink((path_ + "/" + entry->d_name).c_str());
        }
      }
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  bool Create() {
    std::string pattern = util::TemporaryFolder() + "/korval-serve-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

// --list-sane-devices: what SANE's dll layer finds, korval's own left out.
int ListSaneDevices() {
#ifdef KORVAL_HAVE_SANE_SOURCE
  std::vector<sane_source::SaneDeviceEntry> devices;
  std::string error;
  if (!sane_source::ListSaneDevices(&devices, &error)) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  if (devices.empty()) std::printf("no SANE devices found\n");
  for (const sane_source::SaneDeviceEntry& device : devices) {
    std::printf("%s\t%s %s (%s)\n", device.name.c_str(), device.vendor.c_str(), device.model.c_str(),
                device.type.c_str());
  }
  return 0;
#else
  std::fprintf(stderr, "korval serve: this korval is built without SANE (libsane-dev)\n");
  return kExitFailure;
#endif
}

}  // namespace

int RunServe(int argc, char** argv) {
  ServeOptions options;
  ServeRequest request = ServeRequest::kServe;
  std::string error;
  if (!ParseServeOptions(argc, argv, &options, &request, &error)) {
    std::fprintf(stderr, "korval serve: %s (see korval serve --help)\n", error.c_str());
    return kExitUsage;
  }
  if (request == ServeRequest::kHelp) {
    std::fputs(ServeUsage(), stdout);
    return 0;
  }
  if (request == ServeRequest::kVersion) {
    PrintVersion();
    return 0;
  }

  if (options.list_sane_devices) return ListSaneDevices();
  sim::EmbeddedDevice embedded;
  std::string device_file;
  if (options.sane_device.empty() && !sim::FindDeviceFile(options.device, &embedded, &device_file, &error)) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  PrivateFolder folder;
  if (!folder.Create()) {
    std::fprintf(stderr, "korval serve: cannot create a temporary folder: %s\n", std::strerror(errno));
    return kExitFailure;
  }

#ifdef KORVAL_HAVE_SANE_SOURCE
  sane_source::SaneScanner sane;  // outlives the server's scanner
#endif
  server::ServeScanner scanner;
  bool opened = false;
  if (options.sane_device.empty()) {
    opened = scanner.Open(device_file, options.feeder_pages, folder.path(), &error);
  } else {
#ifdef KORVAL_HAVE_SANE_SOURCE
    opened = sane.Open(options.sane_device, options.sane_options, &error) &&
             scanner.OpenDescribed(sane.offer().info, sane.source(),
                                   options.feeder_pages == 0 ? 0 : sane_source::kFeederJobPages, folder.path(), &error);
    for (const std::string& skipped : sane.offer().skipped) std::printf("korval serve: not offered: %s\n", skipped.c_str());
#else
    error = "this korval is built without SANE (libsane-dev)";
#endif
  }
  if (!opened) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  CancelSignal stop;
  server::ServiceCounters counters;
  {
    server::EsclService service(&scanner);
    auto server = std::make_unique<server::HttpServer>(&service);
    if (!server->Start(options.address, options.port, &error)) {
      std::fprintf(stderr, "korval serve: %s\n", error.c_str());
      return kExitFailure;
    }
    const std::string host = options.address.find(':') != std::string::npos ? "[" + options.address + "]" : options.address;
    std::printf("korval serve: %s at http://%s:%u/eSCL\n", scanner.caps().make_and_model.c_str(), host.c_str(),
                server->port());
    if (!IsLoopback(options.address)) {
      std::printf("korval serve: listening on %s: every host that reaches it can scan, without a password\n",
                  options.address.c_str());
    }
    server::Announcer announcer;
    if (!options.announce) {
      std::printf("korval serve: not announced (--no-announce)\n");
    } else if (std::string why;
               !announcer.Announce(scanner.caps().make_and_model, server->port(), escl::BuildTxtRecord(scanner.caps()), &why)) {
      std::printf("korval serve: not announced on the network (%s); serving anyway\n", why.c_str());
    } else {
      std::printf("korval serve: announced as _uscan._tcp\n");
    }
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    while (!stop.Wait(100)) {
      if (options.time_limit != 0 &&
          std::chrono::steady_clock::now() - start >= std::chrono::seconds(options.time_limit)) {
        break;
      }
    }
    // A page on its way ends at once instead of running to its end.
    service.CancelActiveJob();
    server.reset();
    counters = service.counters();
  }
  std::printf("korval serve: stopped; %llu requests, %llu jobs, %llu pages delivered, %llu dropped\n",
              static_cast<unsigned long long>(counters.requests), static_cast<unsigned long long>(counters.jobs),
              static_cast<unsigned long long>(counters.pages), static_cast<unsigned long long>(counters.pages_dropped));
  return 0;
}

}  // namespace korval::tool
