// SPDX-License-Identifier: MIT
// Options of `korval serve`, parsed from the command line.
#ifndef KORVAL_TOOLS_KORVAL_SERVE_OPTIONS_H_
#define KORVAL_TOOLS_KORVAL_SERVE_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "server/job_limits.h"
#include "sim/fault_schedule.h"
#include "sim/pacing.h"
#include "tools/korval/command_line.h"

namespace korval::tool {

struct ServeOptions {
  std::string address = "127.0.0.1";  // a host name or address; loopback unless another is given
  std::uint16_t port = 8090;          // 0: any free port
  std::uint32_t feeder_pages = 3;     // pages per feeder job; 0: no feeder
  std::string device;                 // empty: the embedded example device
  std::string name;                   // shown to users; empty: the model
  std::string documents;              // FILE, FILE:PAGE or FOLDER; empty: the test page
  std::string sane_device;            // a SANE device to serve instead
  std::string sane_options;           // "NAME=VALUE,..." set on it first
  bool list_sane_devices = false;
  bool announce = true;
  std::uint32_t time_limit = 0;       // seconds; 0: until a signal
  std::vector<std::string> allow;     // ADDRESS/PREFIX ranges besides loopback
  std::vector<std::string> host_names;    // names besides the machine's own a Host may give
  std::vector<std::string> control_from;  // ranges besides loopback for the control endpoint
  std::string tls_certificate;        // PEM files; both given: HTTPS
  std::string tls_key;
  std::string log_file;               // empty: standard error
  bool quiet = false;                 // no request and job log
  std::uint32_t job_timeout = server::kJobTimeoutSeconds;  // seconds a job waits for a sign of its client
  std::vector<sim::Fault> faults;     // the device's scheduled faults
  sim::Pacing pacing;                 // off unless given
  std::string config;                 // --config FILE: several scanners
  std::string scanner;                // --scanner NAME: serve only that section of the configuration
  // What the UUID is made of besides the machine, model and device: the
  // port for one server, the section for a scanner of a configuration.
  std::string identity_key;
  std::vector<std::string> given;     // the long names given, in order
};

// Parses argv (argv[0] is "serve"). A usage error comes back with its
// one-line message in `*error`.
ParseOutcome ParseServeOptions(int argc, char** argv, ServeOptions* options, std::string* error);

// "HOST:PORT" or "[IPV6]:PORT"; HOST is a name or an IPv4 address.
bool ParseListen(const std::string& text, std::string* address, std::uint16_t* port);

// The option table (what --config's keys are).
const std::vector<CommandOption>& ServeCommandOptions();

// The full --help text.
std::string ServeUsage();

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SERVE_OPTIONS_H_
