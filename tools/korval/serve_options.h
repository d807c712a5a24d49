// SPDX-License-Identifier: MIT
// Options of `korval serve`, parsed from the command line.
#ifndef KORVAL_TOOLS_KORVAL_SERVE_OPTIONS_H_
#define KORVAL_TOOLS_KORVAL_SERVE_OPTIONS_H_

#include <cstdint>
#include <string>

namespace korval::tool {

struct ServeOptions {
  std::string address = "127.0.0.1";  // loopback unless another is given
  std::uint16_t port = 8090;          // 0: any free port
  std::uint32_t feeder_pages = 3;     // pages per feeder job; 0: no feeder
  std::string device;                 // empty: the embedded example device
  std::string sane_device;            // a SANE device to serve instead
  std::string sane_options;           // "NAME=VALUE,..." set on it first
  bool list_sane_devices = false;
  bool announce = true;
  std::uint32_t time_limit = 0;       // seconds; 0: until a signal
};

// What the command line asks for besides serving.
enum class ServeRequest { kServe, kHelp, kVersion };

// Parses argv (argv[0] is "serve"). On failure returns false with a
// message in `*error`.
bool ParseServeOptions(int argc, char** argv, ServeOptions* options, ServeRequest* request, std::string* error);

// "ADDR:PORT" or "[IPV6]:PORT".
bool ParseListen(const std::string& text, std::string* address, std::uint16_t* port);

const char* ServeUsage();

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SERVE_OPTIONS_H_
