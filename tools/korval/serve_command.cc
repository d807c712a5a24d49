// SPDX-License-Identifier: MIT
// `korval serve`: the simulated scanner as an eSCL network scanner. One
// scanner is served by this process; with --config, a supervisor runs
// each scanner of the configuration in a process of its own (this same
// command with --scanner NAME).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "documents/make_document_source.h"
#include "escl/routes.h"
#include "escl/routes.h"
#include "escl/txt_record.h"
#include "server/announcer.h"
#include "server/control_endpoint.h"
#include "server/discovery_responder.h"
#include "server/discovery_socket.h"
#include "server/escl_service.h"
#include "server/http_server.h"
#include "server/request_log.h"
#include "server/request_router.h"
#include "server/scan_jobs.h"
#include "server/scanner_list.h"
#include "server/wsd_service.h"
#include "server/serve_scanner.h"
#include "server/server_identity.h"
#include "sim/embedded_device.h"
#include "tools/korval/command.h"
#include "tools/korval/command_line.h"
#include "tools/korval/serve_config.h"
#include "tools/korval/serve_folder.h"
#include "tools/korval/serve_options.h"
#include "tools/korval/serve_steps.h"
#include "tools/korval/stop_signals.h"
#include "tools/korval/supervisor_channel.h"
#include "util/temp_folder.h"
#include "wsd/discovery.h"
#ifdef KORVAL_HAVE_SANE_SOURCE
#include "sane_source/sane_scanner.h"
#endif

namespace korval::tool {

namespace {

// A whole (small) file, for the TLS certificate and key.
bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  // An empty file counts as read: inserting nothing sets the fail bit of `all`, not of `in`, and
  // *text becomes empty.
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

// Who speaks in the output: "korval serve", with the section's name for a
// scanner of a configuration (several write to one output).
std::string Who(const ServeOptions& options) {
  return options.scanner.empty() ? "korval serve" : "korval serve [" + options.scanner + "]";
}

// Whether the control endpoint is on: for the simulated scanner, and for
// a real one only when --control-from asks for it.
bool ControlEndpointOn(const ServeOptions& options) {
  return options.sane_device.empty() || !options.control_from.empty();
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "korval serve: %s\n", error.c_str());
  return kExitFailure;
}

// The server's UUID and serial number: of this machine, this device file
// and this port (or, for a scanner of a configuration, its section and
// SANE device), so that they stay the same across restarts and differ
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
  if (options.identity_key.empty()) {
    return server::IdentityOf(machine, model + "\n" + device + "\n" + std::to_string(options.port));
  }
  if (!options.sane_device.empty()) device = "sane " + options.sane_device;
  return server::IdentityOf(machine, model + "\n" + device + "\n" + options.identity_key);
}

// --list-sane-devices: what SANE's dll layer finds, korval's own left out.
int ListSaneDevices() {
#ifdef KORVAL_HAVE_SANE_SOURCE
  std::vector<sane_source::SaneDeviceEntry> devices;
  std::string error;
  if (!sane_source::ListSaneDevices(&devices, &error)) return Fail(error);
  if (devices.empty()) std::printf("no SANE devices found\n");
  for (const sane_source::SaneDeviceEntry& device : devices) {
    std::printf("%s\t%s %s (%s)\n", device.name.c_str(), device.vendor.c_str(), device.model.c_str(),
                device.type.c_str());
  }
  return 0;
#else
  return Fail("this korval is built without SANE (libsane-dev)");
#endif
}

// The options of the configuration's scanner that --scanner names: the
// [server] section, then its own section, then the command line, which
// wins. Its UUID is keyed to its section, and its port, when neither
// gives one, follows the front's.
ParseOutcome ScannerOptions(const ServeOptions& given, int argc, char** argv, ServeOptions* options,
                            std::string* error) {
  ServeConfig config;
  if (!ReadServeConfig(given.config, &config, error)) {
    *error = "korval serve: " + *error;
    return ParseOutcome::kUsageError;
  }
  const ScannerSection* section = FindScanner(config, given.scanner);
  if (section == nullptr) {
    *error = "korval serve: " + given.config + " has no [scanner " + given.scanner + "]";
    return ParseOutcome::kUsageError;
  }
  std::vector<std::string> words = {"serve"};
  for (std::string& argument : ConfigArguments(config, section, given.given)) words.push_back(argument);
  for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
  const bool listen_given = std::find(given.given.begin(), given.given.end(), "listen") != given.given.end();
  const bool listen_in_section = std::any_of(section->entries.begin(), section->entries.end(),
                                             [](const ConfigEntry& entry) { return entry.key == "listen"; });
  if (!listen_given && !listen_in_section) {
    ServeOptions front;
    for (const std::string& argument : ConfigArguments(config, nullptr, {})) {
      if (argument.rfind("--listen=", 0) == 0) ParseListen(argument.substr(9), &front.address, &front.port);
    }
    const std::size_t index = static_cast<std::size_t>(section - config.scanners.data());
    const std::string host = front.address.find(':') != std::string::npos ? "[" + front.address + "]" : front.address;
    words.push_back("--listen=" + host + ":" + std::to_string(DefaultScannerPort(front.port, index)));
  }
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  const ParseOutcome outcome = ParseServeOptions(static_cast<int>(words.size()), pointers.data(), options, error);
  if (outcome != ParseOutcome::kRun) return outcome;
  if (options->sane_device == "all") {
    *error = "korval serve: [scanner " + given.scanner +
             "] serves every SANE device: run the whole configuration, or give --sane-device";
    return ParseOutcome::kUsageError;
  }
  options->identity_key = "[scanner " + given.scanner + "]";
  return outcome;
}

// The scanner a process serves, with what it needs around it: the SANE
// device it reads from, when it serves one.
struct OpenedScanner {
  sim::EmbeddedDevice embedded;  // the built-in device's file, while it is served
#ifdef KORVAL_HAVE_SANE_SOURCE
  sane_source::SaneScanner sane;  // outlives the server's scanner
#endif
  server::ServeScanner scanner;
  server::ServerIdentity identity;
  std::string name;
};

bool OpenScanner(const ServeOptions& options, const std::string& temp_folder, server::RequestLog* log,
                 OpenedScanner* opened, std::string* error) {
  server::ServeScanner& scanner = opened->scanner;
  if (options.sane_device.empty()) {
    std::string device_file;
    if (!sim::FindDeviceFile(options.device, &opened->embedded, &device_file, error) ||
        !scanner.Open(device_file, options.feeder_pages, temp_folder, error)) {
      return false;
    }
  } else {
#ifdef KORVAL_HAVE_SANE_SOURCE
    if (!opened->sane.Open(options.sane_device, options.sane_options, error) ||
        !scanner.OpenDescribed(opened->sane.offer().info, opened->sane.source(),
                               options.feeder_pages == 0 ? 0 : sane_source::kFeederJobPages, temp_folder, error)) {
      return false;
    }
    for (const std::string& skipped : opened->sane.offer().skipped) {
      std::printf("%s: not offered: %s\n", Who(options).c_str(), skipped.c_str());
    }
#else
    *error = "this korval is built without SANE (libsane-dev)";
    return false;
#endif
  }
  if (!options.documents.empty()) {
    std::unique_ptr<sim::PageSource> paper = documents::MakeDocumentSource({options.documents}, error);
    if (!paper) return false;
    // Its notices (a folder's file skipped) belong in the server's log,
    // once each: the feeder finds them again at every refill.
    paper->SetNoticeHook([log](const std::string& line) { log->Once(line, line); });
    scanner.SetPaper(std::move(paper));
  }
  opened->identity = Identity(options, scanner.caps().make_and_model);
  scanner.SetIdentity(opened->identity.uuid, opened->identity.serial_number);
  opened->name = options.name.empty() ? scanner.caps().make_and_model : options.name;
  scanner.session()->SetPacing(options.pacing);
  for (const sim::Fault& fault : options.faults) scanner.conditions().AddFault(fault, error);
  return true;
}

// The scanning page, the UUID, who can connect and the announcement.
void PrintBanner(const ServeOptions& options, const OpenedScanner& opened, const server::HttpServer& server) {
  const std::string origin = ServerOrigin(server);
  std::printf("%s: %s at %s/eSCL\n", Who(options).c_str(), opened.name.c_str(), origin.c_str());
  std::printf("%s: WSD (WS-Scan) at %s%s\n", Who(options).c_str(), origin.c_str(), server::kWsdPath);
  std::printf("%s: %s, serial number %s, UUID %s\n", Who(options).c_str(),
              opened.scanner.caps().make_and_model.c_str(),
              opened.identity.serial_number.c_str(), opened.identity.uuid.c_str());
  std::printf("%s: scanning page at %s/\n", Who(options).c_str(), origin.c_str());
  PrintExposure(options, server.address());
}

void Announce(const ServeOptions& options, const OpenedScanner& opened, server::HttpServer& server,
              server::Announcer* announcer) {
  announcer->set_tls(server.tls());
  // Clients that found the scanner by its announcement name the host it
  // was announced under.
  announcer->set_host_name_seen([&server](const std::string& name) { server.AcceptHostName(name); });
  // The name the announcement finally has (another after a clash) comes
  // later, from Avahi's thread.
  announcer->set_report([who = Who(options)](const std::string& line) {
    std::printf("%s: %s\n", who.c_str(), line.c_str());
    std::fflush(stdout);
  });
  const escl::TxtLinks links = server::LinksOf(options.address, server.port(), server.tls());
  if (!options.announce) {
    std::printf("%s: not announced (--no-announce)\n", Who(options).c_str());
  } else if (std::string why;
             !announcer->Announce(opened.name, server.port(), escl::BuildTxtRecord(opened.scanner.caps(), links), &why)) {
    std::printf("%s: not announced on the network (%s); serving anyway\n", Who(options).c_str(), why.c_str());
  } else {
    std::printf("%s: announcing \"%s\" as %s through Avahi\n", Who(options).c_str(), opened.name.c_str(),
                announcer->service_type());
  }
}

// WS-Discovery of the scanner (beside its DNS-SD announcement, and off with
// it): on the interfaces that carry the address the server is bound to.
void AnswerWsDiscovery(const ServeOptions& options, const OpenedScanner& opened, const server::HttpServer& server,
                       const server::HttpServerConfig& config, server::DiscoveryResponder* responder) {
  if (!options.announce) return;  // said with the DNS-SD announcement
  if (IsLoopback(server.address())) {
    std::printf("%s: no WS-Discovery: the server listens on loopback only\n", Who(options).c_str());
    return;
  }
  server::DiscoveryConfig discovery;
  discovery.endpoint = wsd::EndpointAddress(opened.identity.uuid);
  discovery.bound = server.address();
  discovery.port = server.port();
  discovery.tls = server.tls();
  discovery.path = server::kWsdPath;
  discovery.allow = config.allow;
  discovery.instance_id = server::DiscoveryInstanceNow();
  discovery.report = [who = Who(options)](const std::string& line) {
    std::printf("%s: %s\n", who.c_str(), line.c_str());
    std::fflush(stdout);
  };
  std::vector<std::string> interfaces;
  std::string why;
  if (!responder->Start(discovery, &interfaces, &why)) {
    std::printf("%s: no WS-Discovery (%s); serving anyway\n", Who(options).c_str(), why.c_str());
    return;
  }
  std::string names;
  for (const std::string& name : interfaces) names += (names.empty() ? "" : ", ") + name;
  std::printf("%s: WS-Discovery as %s on %s (UDP %u)\n", Who(options).c_str(), discovery.endpoint.c_str(),
              names.empty() ? "no interface yet" : names.c_str(), static_cast<unsigned>(server::kDiscoveryPort));
}

// Whether a job of the scanner runs (its pages are scanned or on their
// way, or its end has not been seen yet): "processing" in lists.
bool JobRuns(server::ScanJobs* jobs) {
  const server::ScannerView view = jobs->Status("");
  return !view.jobs.empty() && !server::IsFinished(view.jobs.front().state);
}

// GET /korval/scanners of one server: itself (once it listens).
class ListingService : public server::RequestHandler {
 public:
  ListingService(server::RequestHandler* next, server::ScanJobs* jobs) : next_(next), jobs_(jobs) {}
  void SetSelf(server::ScannerEntry self) {
    std::lock_guard<std::mutex> hold(mutex_);
    self_ = std::move(self);
  }
  server::HttpResponse Handle(const server::HttpRequest& request) override {
    if (request.path != server::kScannerListPath) return next_->Handle(request);
    server::HttpResponse response;
    if (request.method != "GET" && request.method != "HEAD") {
      response.status = 405;
      response.headers.emplace_back("Allow", "GET, HEAD");
      return response;
    }
    server::ScannerEntry self;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      self = self_;
    }
    self.state = JobRuns(jobs_) ? "processing" : "idle";
    response.content_type = "application/json";
    response.body = server::ScannerListJson({self}, request.host, self.address);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
  }

 private:
  server::RequestHandler* next_;
  server::ScanJobs* jobs_;
  std::mutex mutex_;
  server::ScannerEntry self_;
};

// What the supervisor asks a scanner process (supervisor_channel.h).
std::string AnswerSupervisor(const ServeOptions& options, server::ScanJobs* jobs, server::ServeScanner* scanner,
                             const std::string& kind, const std::string& payload) {
  if (kind == "state") return EncodeAnswer(200, JobRuns(jobs) ? "processing" : "idle");
  std::string method, body;
  if (kind != "control" || !DecodeControl(payload, &method, &body)) return EncodeAnswer(400, "unknown request");
  if (!ControlEndpointOn(options)) {
    return EncodeAnswer(404, "no such resource: the control endpoint is off for a SANE device (--control-from turns "
                             "it on)");
  }
  const server::ControlAnswer answer = server::HandleControl(method, body, false, scanner->session());
  return EncodeAnswer(escl::HttpStatus(answer.outcome), answer.text);
}

void ServeUntilStopped(const ServeOptions& options, server::ScanJobs* jobs, StopSignals* stop) {
  const auto start = std::chrono::steady_clock::now();
  while (!stop->Wait(100)) {
    jobs->CancelAbandoned();
    if (options.time_limit != 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(options.time_limit)) {
      break;
    }
  }
}

void PrintSummary(const ServeOptions& options, const server::JobCounters& counters) {
  std::printf("%s: stopped; %llu requests, %llu jobs, %llu pages delivered, %llu dropped\n", Who(options).c_str(),
              static_cast<unsigned long long>(counters.requests), static_cast<unsigned long long>(counters.jobs),
              static_cast<unsigned long long>(counters.pages), static_cast<unsigned long long>(counters.pages_dropped));
}

// One scanner, served by this process until a signal, the time limit or
// (for a supervised scanner) the supervisor's end.
int ServeOne(const ServeOptions& options, StopSignals* stop) {
  std::string error;
  LogFile log_file(nullptr, std::fclose);
  if (!OpenLog(options, &log_file, &error)) return Fail(error);
  server::RequestLog log(LogStream(options, log_file));
  server::HttpServerConfig config;
  if (!MakeHttpConfig(options, &log, &config, &error)) return Fail(error);
  const int supervisor = SupervisorLink::FdFromEnvironment();
  std::unique_ptr<SupervisorLink> link;
  if (supervisor >= 0) {
    unsetenv(kSupervisorFdVariable);  // not for the libraries' children
    link = std::make_unique<SupervisorLink>(supervisor);
    // Started again: the port this scanner has served on, kept open by the
    // supervisor meanwhile.
    config.listen_fd = ListenFdFromEnvironment();
  }
  ServeFolder folder;
  if (!folder.Create(util::TemporaryFolder())) {
    return Fail(std::string("cannot create a temporary folder: ") + std::strerror(errno));
  }
  OpenedScanner opened;
  if (!OpenScanner(options, folder.path(), &log, &opened, &error)) return Fail(error);

  server::JobCounters counters;
  {
    server::ScanJobs jobs(&opened.scanner);
    jobs.set_log(&log);
    jobs.set_job_timeout(options.job_timeout);
    config.stall_seconds = server::StallSeconds(options.job_timeout);
    server::EsclService escl(&opened.scanner, &jobs);
    escl.set_log(&log);
    server::RequestRouter router(&jobs, opened.scanner.session());
    router.Add(std::string(escl::kBasePath), &escl);
    server::WsdService wsd(&opened.scanner, &jobs, opened.name);
    router.Add(server::kWsdPath, &wsd);
    ListingService listing(&router, &jobs);
    auto server = std::make_unique<server::HttpServer>(&listing);
    if (!server->Start(config, &error)) return Fail(error);
    listing.SetSelf({options.scanner.empty() ? opened.name : options.scanner, opened.identity.uuid,
                     opened.scanner.caps().make_and_model, server->tls(), server->address(), server->port(), ""});
    PrintBanner(options, opened, *server);
    server::Announcer announcer;
    Announce(options, opened, *server, &announcer);
    server::DiscoveryResponder discovery;
    AnswerWsDiscovery(options, opened, *server, config, &discovery);
    std::fflush(stdout);
    if (link != nullptr) {
      link->SendReady({server->port(), server->tls(), server->address(), opened.identity.uuid,
                       opened.scanner.caps().make_and_model, opened.name},
                      server->listen_fd());
      link->Serve([&](const std::string& kind, const std::string& payload) {
        return AnswerSupervisor(options, &jobs, &opened.scanner, kind, payload);
      }, [stop] { stop->RequestStop(); });
    }
    ServeUntilStopped(options, &jobs, stop);
    discovery.Stop();  // Bye while the scanner still answers
    // A page on its way ends at once instead of running to its end.
    jobs.CancelActive();
    server.reset();
    link.reset();
    counters = jobs.counters();
  }
  PrintSummary(options, counters);
  return 0;
}

}  // namespace

bool OpenLog(const ServeOptions& options, LogFile* file, std::string* error) {
  if (options.log_file.empty()) return true;
  file->reset(std::fopen(options.log_file.c_str(), "a"));
  if (*file == nullptr) {
    *error = "cannot open the log " + options.log_file + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::FILE* LogStream(const ServeOptions& options, const LogFile& file) {
  return options.quiet ? nullptr : file != nullptr ? file.get() : stderr;
}

bool MakeHttpConfig(const ServeOptions& options, server::RequestLog* log, server::HttpServerConfig* config,
                    std::string* error) {
  config->host = options.address;
  config->port = options.port;
  std::vector<server::AddressRange> ranges;
  for (const std::string& text : options.allow) {
    ranges.emplace_back();
    server::ParseAddressRange(text, &ranges.back(), error);  // checked while parsing
  }
  config->allow = server::AddressFilter(ranges);
  config->host_names = options.host_names;
  // The control endpoint changes the device's condition: for tests of
  // the simulated scanner, not for the network; a real scanner's only when
  // asked for.
  std::vector<server::AddressRange> control;
  for (const std::string& text : options.control_from) {
    control.emplace_back();
    server::ParseAddressRange(text, &control.back(), error);  // checked while parsing
  }
  config->control_from.reset();
  if (ControlEndpointOn(options)) config->control_from = server::AddressFilter(control);
  config->log = log;
  return options.tls_certificate.empty() || (ReadFile(options.tls_certificate, &config->tls_certificate, error) &&
                                             ReadFile(options.tls_key, &config->tls_key, error));
}

std::string ServerOrigin(const server::HttpServer& server) {
  const std::string& bound = server.address();
  const std::string host = bound.find(':') != std::string::npos ? "[" + bound + "]" : bound;
  return std::string(server.tls() ? "https" : "http") + "://" + host + ":" + std::to_string(server.port());
}

void PrintExposure(const ServeOptions& options, const std::string& bound) {
  if (!IsLoopback(bound) && options.allow.empty()) {
    std::printf("%s: listening on %s, but only loopback clients are admitted: add --allow ADDRESS/PREFIX for "
                "others\n", Who(options).c_str(), bound.c_str());
  } else if (!IsLoopback(bound)) {
    std::printf("%s: listening on %s: every host that reaches it and that --allow admits can scan, without a "
                "password\n", Who(options).c_str(), bound.c_str());
  }
}

int RunServe(int argc, char** argv) {
  ServeOptions options;
  std::string error;
  int status = AnswerParse(ParseServeOptions(argc, argv, &options, &error), ServeUsage(), error);
  if (status >= 0) return status;
  if (options.list_sane_devices) return ListSaneDevices();
  if (!options.config.empty() && !options.scanner.empty()) {
    ServeOptions scanner;
    status = AnswerParse(ScannerOptions(options, argc, argv, &scanner, &error), ServeUsage(), error);
    if (status >= 0) return status;
    options = scanner;
  }
  // Before any thread starts, a library's included.
  StopSignals stop;
  if (!options.config.empty() && options.scanner.empty()) return RunSupervisor(options, argc, argv, &stop);
  return ServeOne(options, &stop);
}

}  // namespace korval::tool
