// SPDX-License-Identifier: MIT
#include "tools/korval/serve_options.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "server/address_filter.h"
#include "server/request_guard.h"
#include "sim/fault_schedule.h"

namespace korval::tool {

namespace {

bool ParseNumber(const char* text, unsigned long low, unsigned long high, unsigned long* value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long parsed = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// The --fault help, its names from the fault table.
const char* FaultHelp() {
  static const std::string help = [] {
    std::string forms, commands;
    for (const std::string& form : sim::FaultForms()) {
      forms += (forms.empty() ? "" : ", ") + form;
      const std::string name = form.substr(0, form.find_first_of("@:"));
      commands += (commands.empty() ? "" : ", ") + name + (name == "busy" ? " D" : "");
    }
    return WrapHelp("faults the device has, as korval scan takes them (" + forms +
                    "); more at run time through POST /korval/control (" + commands +
                    ", cover-close, refill N) on the same listener");
  }();
  return help.c_str();
}

const std::vector<CommandOption> kServeOptions = {
    {"listen", 0, "ADDR:PORT",
     "where to listen (default 127.0.0.1:8090; a host name such as\nlocalhost, or [::1]:PORT for IPv6; port 0 picks a free one).\n"
     "Only the loopback address is used unless another is given:\nany other address (0.0.0.0 is every interface) lets every host\n"
     "that reaches it and that --allow admits read the scanner's\nstatus, start and cancel scans and fetch the pages"},
    {"allow", 0, "ADDRESS/PREFIX",
     "serve clients in this range too (for example 192.168.1.0/24,\nor ::ffff:192.168.1.0/120; repeatable); others get 403.\n"
     "Loopback clients (127.0.0.0/8, ::1) are always served", true},
    {"host-name", 0, "NAME",
     "answer requests that address the server as NAME too\n(repeatable); it always answers to its addresses, localhost,\n"
     "the host name and HOST.local, others get 421 (a page whose\nname was pointed at this machine is kept out)", true},
    {"control-from", 0, "ADDRESS/PREFIX",
     "let clients in this range use POST /korval/control too\n(repeatable). The control endpoint answers loopback clients of\n"
     "the simulated scanner only, and is off for --sane-device\nunless this is given", true},
    {"tls-cert", 0, "FILE", "serve HTTPS with this PEM certificate (with --tls-key);\nannounced as _uscans._tcp"},
    {"tls-key", 0, "FILE", "the PEM private key of --tls-cert"},
    {"log", 0, "FILE", "append the request and job log to FILE (default: standard\nerror)"},
    {"quiet", 'q', nullptr, "no request and job log"},
    {"job-timeout", 0, "SECONDS",
     "cancel a job when its client shows no sign for SECONDS\n(default 30): no request for its next page, or none\n"
     "of a page's bytes taken for half of SECONDS"},
    {"pages", 0, "N", "pages the simulated feeder holds per job (default 3;\n0: no feeder)"},
    {"device", 0, "FILE", "the device specification (.ipm) to serve (default: the\nexample built in)"},
    {"documents", 0, "PATH",
     "scan these documents instead of the test page: a file\n(PNG, JPEG, TIFF, PDF, PNM), FILE:PAGE or a folder;\n"
     "the platen holds the first page, the feeder every\npage in order"},
    {"sane-device", 0, "NAME", "serve this SANE device (a real scanner, as scanimage -L\nlists it) instead of the simulated one"},
    {"sane-options", 0, "LIST", "set the SANE device's options first, as\nNAME=VALUE[,NAME=VALUE...] (names as scanimage shows them,\nwithout the dashes)"},
    {"list-sane-devices", 0, nullptr, "list the SANE devices that can be served and exit"},
    {"name", 0, "NAME", "the name shown to users (default: the device's model);\nthe UUID stays the same when it changes"},
    {"no-announce", 0, nullptr, "do not announce the scanner: neither DNS-SD through Avahi\nnor WS-Discovery"},
    {"fault", 0, "LIST", FaultHelp()},
    {"pacing", 0, "SPEC", "scan as slowly as a real scanner (30ppm@300,warmup=2s)"},
    {"time-limit", 0, "SECONDS", "stop serving after SECONDS (default: until Ctrl-C or\nSIGTERM)"},
    {"config", 0, "FILE",
     "serve the scanners of this configuration file, each in a\nprocess of its own ([scanner NAME] sections whose keys are\n"
     "these options' long names; see korval(1)); GET\n/korval/scanners on --listen lists them"},
    {"scanner", 0, "NAME", "with --config: serve only its [scanner NAME] section"},
};

CommandLine ServeCommandLine() { return CommandLine("korval serve", kServeOptions); }

bool Invalid(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

bool TakeOption(const CommandOption& entry, const char* v, ServeOptions* options, std::string* error) {
  const std::string name = entry.name;
  unsigned long value = 0;
  options->given.push_back(name);
  if (name == "config") {
    if (*v == '\0') return Invalid(error, "--config takes a file");
    options->config = v;
  } else if (name == "scanner") {
    if (*v == '\0') return Invalid(error, "--scanner takes the name of a [scanner NAME] section");
    options->scanner = v;
  } else if (name == "listen") {
    if (!ParseListen(v, &options->address, &options->port)) {
      return Invalid(error, std::string("--listen wants ADDR:PORT, not '") + v + "'");
    }
  } else if (name == "allow") {
    server::AddressRange range;
    if (!server::ParseAddressRange(v, &range, error)) return Invalid(error, "--allow: " + *error);
    options->allow.push_back(v);
  } else if (name == "control-from") {
    server::AddressRange range;
    if (!server::ParseAddressRange(v, &range, error)) return Invalid(error, "--control-from: " + *error);
    options->control_from.push_back(v);
  } else if (name == "host-name") {
    // A name, without a port (addresses are answered anyway).
    if (std::strchr(v, ':') != nullptr || std::strchr(v, '[') != nullptr || server::HostOfAuthority(v).empty()) {
      return Invalid(error, std::string("--host-name wants a host name, not '") + v + "'");
    }
    options->host_names.push_back(v);
  } else if (name == "tls-cert" || name == "tls-key" || name == "log" || name == "device") {
    if (*v == '\0') return Invalid(error, "--" + name + " takes a file");
    (name == "tls-cert" ? options->tls_certificate
     : name == "tls-key" ? options->tls_key
     : name == "log"     ? options->log_file
                         : options->device) = v;
  } else if (name == "documents") {
    // Empty: the test page (a scanner of --config that its section gives
    // documents, served without them).
    options->documents = v;
  } else if (name == "sane-device") {
    if (*v == '\0') return Invalid(error, "--sane-device takes a device name");
    options->sane_device = v;
  } else if (name == "sane-options") {
    options->sane_options = v;
  } else if (name == "list-sane-devices") {
    options->list_sane_devices = true;
  } else if (name == "name") {
    if (*v == '\0' || std::strlen(v) > 63) return Invalid(error, "--name wants 1 to 63 bytes (a DNS-SD service name)");
    options->name = v;
  } else if (name == "quiet") {
    options->quiet = true;
  } else if (name == "job-timeout") {
    if (!ParseNumber(v, 1, 86400, &value)) return Invalid(error, "--job-timeout wants 1..86400 seconds");
    options->job_timeout = static_cast<std::uint32_t>(value);
  } else if (name == "pages") {
    if (!ParseNumber(v, 0, 100, &value)) return Invalid(error, "--pages wants a count from 0 to 100");
    options->feeder_pages = static_cast<std::uint32_t>(value);
  } else if (name == "fault") {
    // Empty: none (as for --documents).
    options->faults.clear();
    if (*v != '\0' && !sim::ParseFaultList(v, &options->faults, error)) return Invalid(error, "--fault: " + *error);
  } else if (name == "pacing") {
    if (!sim::ParsePacing(v, &options->pacing, error)) return Invalid(error, "--pacing: " + *error);
  } else if (name == "no-announce") {
    options->announce = false;
  } else if (name == "time-limit") {
    if (!ParseNumber(v, 0, 86400 * 365, &value)) return Invalid(error, "--time-limit wants a number of seconds");
    options->time_limit = static_cast<std::uint32_t>(value);
  }
  return true;
}

}  // namespace

const std::vector<CommandOption>& ServeCommandOptions() { return kServeOptions; }

std::string ServeUsage() {
  return "usage: korval serve [OPTIONS]\n"
         "\n"
         "Offers the simulated scanner as a driverless network scanner: an HTTP\n"
         "server for the eSCL protocol (AirScan, Mopria scanning) under /eSCL, which\n"
         "scanimage reaches through sane-airscan, and which is announced by DNS-SD\n"
         "(_uscan._tcp, or _uscans._tcp for HTTPS) when an Avahi daemon runs.\n"
         "It also speaks WS-Scan (WSD, the Web Services scan protocol of Windows)\n"
         "at /wsd. Browsers scan from its page at /.\n"
         "Requests and jobs are logged one line each on standard error.\n"
         "\n"
         "Options (each at most once unless repeatable; --name=value works as well):\n" +
         ServeCommandLine().OptionHelp() +
         "\n"
         "Without TLS nothing is encrypted and no password is asked: expose the\n"
         "server only on a network you trust. Requests that change something are\n"
         "refused when a web page of another origin sends them.\n"
         "Exit status: 0 after a signal or the time limit, 1 when the server cannot\n"
         "start (with --config: or a scanner's process did not stop cleanly), 2 for\n"
         "a usage error or a fault in the configuration file.\n";
}

bool ParseListen(const std::string& text, std::string* address, std::uint16_t* port) {
  std::string host;
  std::string port_text;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) return false;
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  unsigned long value = 0;
  if (host.empty() || !ParseNumber(port_text.c_str(), 0, 65535, &value)) return false;
  *address = host;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

ParseOutcome ParseServeOptions(int argc, char** argv, ServeOptions* options, std::string* error) {
  CommandLine line = ServeCommandLine();
  std::vector<std::string> positional;
  ParseOutcome outcome = line.Parse(
      argc, argv,
      [&](const CommandOption& entry, const char* value, std::string* reason) {
        return TakeOption(entry, value, options, reason);
      },
      &positional);
  if (outcome == ParseOutcome::kRun) {
    if (!positional.empty()) {
      outcome = line.Refuse("unexpected argument '" + positional[0] + "'");
    } else if (options->tls_certificate.empty() != options->tls_key.empty()) {
      outcome = line.Refuse("--tls-cert and --tls-key go together");
    } else if (options->quiet && !options->log_file.empty()) {
      outcome = line.Refuse("--quiet and --log exclude each other");
    } else if (!options->sane_device.empty() && !options->documents.empty()) {
      outcome = line.Refuse("--documents is paper for the simulated scanner; a SANE device scans its own");
    } else if (!options->sane_device.empty() && !options->device.empty()) {
      outcome = line.Refuse("--device and --sane-device name two devices; give one");
    } else if (!options->scanner.empty() && options->config.empty()) {
      outcome = line.Refuse("--scanner needs --config");
    } else if (!options->sane_options.empty() && options->sane_device.empty()) {
      outcome = line.Refuse("--sane-options needs --sane-device");
    } else {
      // A job has one page from the platen, or the feeder's (both sides in duplex).
      const std::uint32_t most_pages = std::max<std::uint32_t>(1, 2 * options->feeder_pages);
      for (const sim::Fault& fault : options->faults) {
        if (fault.page > most_pages) {
          outcome = line.Refuse("--fault " + sim::FaultText(fault) + ": no job has " + std::to_string(fault.page) +
                                " pages");
          break;
        }
      }
    }
  }
  if (outcome == ParseOutcome::kUsageError) *error = line.usage_error();
  return outcome;
}

}  // namespace korval::tool
