// SPDX-License-Identifier: MIT
// The front port of `korval serve --config`: the scanning page, the list
// of scanners (GET /korval/scanners) and, per scanner, the scenario API
// (for the clients the control endpoint answers):
//   GET|POST /korval/scanners/NAME/control   the control endpoint's commands
//   POST /korval/scanners/NAME/documents     a name in documents-folder; empty: the test page
//   POST /korval/scanners/NAME/fault         a --fault list; empty: none
// Each scanner serves eSCL on a port of its own, so a page goes from its
// process to the client with no copy through the front.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "server/http_server.h"
#include "server/http_exchange.h"
#include "server/request_log.h"
#include "server/scanner_list.h"
#include "tools/korval/serve_config.h"
#include "tools/korval/serve_steps.h"
#include "tools/korval/serve_supervisor.h"

namespace korval::tool {

namespace {

constexpr int kExitUsage = 2;
constexpr std::size_t kMaxChangeBytes = 1024;
constexpr const char* kScannerPrefix = "/korval/scanners/";

server::HttpResponse Text(unsigned status, const std::string& text) {
  server::HttpResponse response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.body = text + "\n";
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

class FrontService : public server::RequestHandler {
 public:
  explicit FrontService(ServeSupervisor* supervisor) : supervisor_(supervisor) {}
  // The address the front listens on, once it does.
  void set_address(const std::string& address) {
    std::lock_guard<std::mutex> hold(mutex_);
    address_ = address;
  }

  server::HttpResponse Handle(const server::HttpRequest& request) override {
    if (request.path == server::kScannerListPath) {
      if (request.method != "GET" && request.method != "HEAD") return WrongMethod("GET, HEAD");
      server::HttpResponse response = Text(200, "");
      response.content_type = "application/json";
      std::string address;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        address = address_;
      }
      response.body = server::ScannerListJson(supervisor_->List(), request.host, address);
      return response;
    }
    if (request.path.rfind(kScannerPrefix, 0) != 0) {
      return Text(404, "no such resource: this port lists the scanners at /korval/scanners, and each serves eSCL at "
                       "its own address");
    }
    const std::string rest = request.path.substr(std::strlen(kScannerPrefix));
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return Text(404, "no such resource");
    const std::string name = rest.substr(0, slash);
    const std::string what = rest.substr(slash + 1);
    if (what != "control" && what != "documents" && what != "fault") return Text(404, "no such resource");
    // Who may use it the HTTP layer has checked, as for the control
    // endpoint (loopback, and --control-from).
    if (request.body_too_large || request.body.size() > kMaxChangeBytes) {
      return Text(413, "the body exceeds " + std::to_string(kMaxChangeBytes) + " bytes");
    }
    std::string text;
    if (what == "control") {
      if (request.method != "GET" && request.method != "POST") return WrongMethod("GET, POST");
      const unsigned status = supervisor_->Control(name, request.method, request.body, &text);
      return Text(status, text);
    }
    if (request.method != "POST") return WrongMethod("POST");
    std::string value = request.body;
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    const unsigned status = supervisor_->Change(name, what, value, &text);
    return Text(status, text);
  }

 private:
  static server::HttpResponse WrongMethod(const char* allow) {
    server::HttpResponse response = Text(405, "method not allowed");
    response.headers.emplace_back("Allow", allow);
    return response;
  }

  ServeSupervisor* supervisor_;
  std::mutex mutex_;
  std::string address_;
};

// The arguments each scanner's process gets as well: the command line
// without what only the front has (--config, --listen, --time-limit).
std::vector<std::string> PassedOn(int argc, char** argv) {
  static const char* const kFrontOnly[] = {"--config", "--listen", "--time-limit"};
  std::vector<std::string> kept;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    bool front = false;
    for (const char* option : kFrontOnly) {
      if (word == option) {
        front = true;
        ++i;  // and its value
      } else if (word.rfind(std::string(option) + "=", 0) == 0) {
        front = true;
      }
    }
    if (!front) kept.push_back(word);
  }
  return kept;
}

std::string ThisProgram() {
  char path[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
  if (size <= 0) return std::string();
  path[size] = '\0';
  return path;
}

}  // namespace

int RunSupervisor(const ServeOptions& given, int argc, char** argv, StopSignals* stop) {
  std::string error;
  ServeConfig config;
  if (!ReadServeConfig(given.config, &config, &error)) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitUsage;
  }
  for (const std::string& key : given.given) {
    if (!IsServerKey(key)) {
      std::fprintf(stderr, "korval serve: --%s belongs in a [scanner NAME] section of %s (or give --scanner)\n",
                   key.c_str(), given.config.c_str());
      return kExitUsage;
    }
  }
  // The front's options: [server], then the command line.
  std::vector<std::string> words = {"serve"};
  for (std::string& argument : ConfigArguments(config, nullptr, given.given)) words.push_back(argument);
  for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  ServeOptions options;
  if (ParseServeOptions(static_cast<int>(words.size()), pointers.data(), &options, &error) != ParseOutcome::kRun) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kExitUsage;
  }

  LogFile log_file(nullptr, std::fclose);
  if (!OpenLog(options, &log_file, &error)) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  server::RequestLog log(LogStream(options, log_file));
  server::HttpServerConfig http;
  if (!MakeHttpConfig(options, &log, &http, &error)) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  // The front binds first, so that its port is known to the scanners' own
  // (which follow it) and a port in use fails before any scanner starts.
  ServeSupervisor supervisor(config, ThisProgram(), PassedOn(argc, argv), options.address, options.port);
  FrontService front(&supervisor);
  auto server = std::make_unique<server::HttpServer>(&front);
  if (!server->Start(http, &error)) {
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  front.set_address(server->address());
  if (!supervisor.Start(&error)) {
    supervisor.Stop();
    std::fprintf(stderr, "korval serve: %s\n", error.c_str());
    return kExitFailure;
  }
  const std::string origin = ServerOrigin(*server);
  std::printf("korval serve: %zu scanners of %s, listed at %s/korval/scanners\n", supervisor.List().size(),
              config.path.c_str(), origin.c_str());
  std::printf("korval serve: scanning page at %s/\n", origin.c_str());
  PrintExposure(options, server->address());
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  while (!stop->Wait(100)) {
    supervisor.Tick();
    if (options.time_limit != 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(options.time_limit)) {
      break;
    }
  }
  const int unclean = supervisor.Stop();
  server.reset();
  std::printf("korval serve: stopped; %zu scanners served, %d restarts\n", config.scanners.size(),
              supervisor.restarts());
  // A scanner that did not stop cleanly makes the stop a failure for
  // whoever runs the server (systemd, a test).
  return unclean == 0 ? 0 : kExitFailure;
}

}  // namespace korval::tool
