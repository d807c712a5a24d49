// SPDX-License-Identifier: MIT
// `korval serve`: the simulated scanner as an eSCL network scanner.
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "documents/make_document_source.h"
#include "escl/routes.h"
#include "escl/txt_record.h"
#include "sim/embedded_device.h"
#include "util/temp_folder.h"
#include "tools/korval/cancel_signal.h"
#include "tools/korval/command.h"
#include "tools/korval/command_line.h"
#include "server/announcer.h"
#include "server/escl_service.h"
#include "server/http_server.h"
#include "server/request_log.h"
#include "server/request_router.h"
#include "server/scan_jobs.h"
#include "tools/korval/serve_folder.h"
#include "tools/korval/serve_options.h"
#include "server/serve_scanner.h"
#include "server/server_identity.h"
#ifdef KORVAL_HAVE_SANE_SOURCE
#include "sane_source/sane_scanner.h"
#endif

namespace korval::tool {

namespace {

constexpr int kExitFailure = 1;

// A whole (small) file, for the TLS certificate and key.
bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  if (in) all << in.rdbuf();
  if (!in || in.bad()) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  *text = all.str();
  return true;
}

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

// The server's UUID and serial number: of this machine, this device file
// and this port, so that they stay the same across restarts and differ
// between machines, devices and ports.
server::ServerIdentity Identity(const ServeOptions& options, const std::string& model) {
  std::string machine, why;
  if (!server::MachineIdentity({"/etc/machine-id", "/var/lib/dbus/machine-id"}, server::DefaultStateFile(), &machine,
                               &why)) {
    std::fprintf(stderr, "korval serve: %s; this run has a UUID of its own\n", why.c_str());
    machine = server::RandomUuid();
  }
  std::string device = "(built in)";
  if (!options.device.empty()) {
    char* resolved = realpath(options.device.c_str(), nullptr);
    device = resolved != nullptr ? resolved : options.device;
    std::free(resolved);
  }
  return server::IdentityOf(machine, model + "\n" + device + "\n" + std::to_string(options.port));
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
  std::string error;
  int status = AnswerParse(ParseServeOptions(argc, argv, &options, &error), ServeUsage(), error);
  if (status >= 0) return status;

  server::HttpServerConfig config;
  config.host = options.address;
  config.port = options.port;
  std::vector<server::AddressRange> ranges;
  for (const std::string& text : options.allow) {
    ranges.emplace_back();
    server::ParseAddressRange(text, &ranges.back(), &error);  // checked while parsing
  }
  config.allow = server::AddressFilter(ranges);
  config.host_names = options.host_names;
  // The control endpoint changes the device's condition: for tests of
  // the simulated scanner, not for the network; a real scanner's only when
  // asked for.
  std::vector<server::AddressRange> control;
  for (const std::string& text : options.control_from) {
    control.emplace_back();
    server::ParseAddressRange(text, &control.back(), &error);  // checked while parsing
  }
  config.control_from.reset();
  if (options.sane_device.empty() || !options.control_from.empty()) config.control_from = server::AddressFilter(control);
  if (!options.tls_certificate.empty() && (!ReadFile(options.tls_certificate, &config.tls_certificate, &error) ||
                                           !ReadFile(options.tls_key, &config.tls_key, &error))) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_file(nullptr, std::fclose);
  if (!options.log_file.empty()) {
    log_file.reset(std::fopen(options.log_file.c_str(), "a"));
    if (log_file == nullptr) {
      std::fprintf(stderr, "korval serve: cannot open the log %s: %s\n", options.log_file.c_str(), std::strerror(errno));
      return kExitFailure;
    }
  }
  server::RequestLog log(options.quiet ? nullptr : log_file != nullptr ? log_file.get() : stderr);
  config.log = &log;

  if (options.list_sane_devices) return ListSaneDevices();
  sim::EmbeddedDevice embedded;
  std::string device_file;
  if (options.sane_device.empty() && !sim::FindDeviceFile(options.device, &embedded, &device_file, &error)) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  ServeFolder folder;
  if (!folder.Create(util::TemporaryFolder())) {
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
  if (!options.documents.empty()) {
    std::unique_ptr<sim::PageSource> paper = documents::MakeDocumentSource({options.documents}, &error);
    if (!paper) {
      std::fprintf(stderr, "korval serve: %s\n", error.c_str());
      return kExitFailure;
    }
    scanner.SetPaper(std::move(paper));
  }
  const server::ServerIdentity identity = Identity(options, scanner.caps().make_and_model);
  scanner.SetIdentity(identity.uuid, identity.serial_number);
  const std::string name = options.name.empty() ? scanner.caps().make_and_model : options.name;
  scanner.session()->SetPacing(options.pacing);
  for (const sim::Fault& fault : options.faults) scanner.conditions().AddFault(fault, &error);
  CancelSignal stop;
  server::JobCounters counters;
  {
    server::ScanJobs jobs(&scanner);
    jobs.set_log(&log);
    jobs.set_job_timeout(options.job_timeout);
    config.stall_seconds = server::StallSeconds(options.job_timeout);
    server::EsclService escl(&scanner, &jobs);
    escl.set_log(&log);
    server::RequestRouter router(&jobs, scanner.session());
    router.Add(std::string(escl::kBasePath), &escl);
    auto server = std::make_unique<server::HttpServer>(&router);
    if (!server->Start(config, &error)) {
      std::fprintf(stderr, "korval serve: %s\n", error.c_str());
      return kExitFailure;
    }
    const std::string& bound = server->address();
    const std::string host = bound.find(':') != std::string::npos ? "[" + bound + "]" : bound;
    const char* scheme = server->tls() ? "https" : "http";
    std::printf("korval serve: %s at %s://%s:%u/eSCL\n", name.c_str(), scheme, host.c_str(), server->port());
    std::printf("korval serve: %s, serial number %s, UUID %s\n", scanner.caps().make_and_model.c_str(),
                identity.serial_number.c_str(), identity.uuid.c_str());
    std::printf("korval serve: scanning page at %s://%s:%u/\n", scheme, host.c_str(), server->port());
    if (!IsLoopback(bound) && options.allow.empty()) {
      std::printf("korval serve: listening on %s, but only loopback clients are admitted: add --allow "
                  "ADDRESS/PREFIX for others\n", bound.c_str());
    } else if (!IsLoopback(bound)) {
      std::printf("korval serve: listening on %s: every host that reaches it and that --allow admits can scan, "
                  "without a password\n", bound.c_str());
    }
    server::Announcer announcer;
    announcer.set_tls(server->tls());
    // The name the announcement finally has (another after a clash) comes
    // later, from Avahi's thread.
    announcer.set_report([](const std::string& line) {
      std::printf("korval serve: %s\n", line.c_str());
      std::fflush(stdout);
    });
    const escl::TxtLinks links = server::LinksOf(options.address, server->port(), server->tls());
    if (!options.announce) {
      std::printf("korval serve: not announced (--no-announce)\n");
    } else if (std::string why;
               !announcer.Announce(name, server->port(), escl::BuildTxtRecord(scanner.caps(), links), &why)) {
      std::printf("korval serve: not announced on the network (%s); serving anyway\n", why.c_str());
    } else {
      std::printf("korval serve: announcing \"%s\" as %s through Avahi\n", name.c_str(), announcer.service_type());
    }
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    while (!stop.Wait(100)) {
      jobs.CancelAbandoned();
      if (options.time_limit != 0 &&
          std::chrono::steady_clock::now() - start >= std::chrono::seconds(options.time_limit)) {
        break;
      }
    }
    // A page on its way ends at once instead of running to its end.
    jobs.CancelActive();
    server.reset();
    counters = jobs.counters();
  }
  std::printf("korval serve: stopped; %llu requests, %llu jobs, %llu pages delivered, %llu dropped\n",
              static_cast<unsigned long long>(counters.requests), static_cast<unsigned long long>(counters.jobs),
              static_cast<unsigned long long>(counters.pages), static_cast<unsigned long long>(counters.pages_dropped));
  return 0;
}

}  // namespace korval::tool
