// SPDX-License-Identifier: MIT
#include "tools/korval/serve_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace korval::tool {

namespace {

bool ParseNumber(const char* text, unsigned long high, unsigned long* value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long parsed = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > high) return false;
  *value = parsed;
  return true;
}

}  // namespace

const char* ServeUsage() {
  return "usage: korval serve [OPTIONS]\n"
         "\n"
         "Offers the simulated scanner as a driverless network scanner: an HTTP\n"
         "server for the eSCL protocol (AirScan, Mopria scanning) under /eSCL, which\n"
         "scanimage reaches through sane-airscan, and which is announced by DNS-SD\n"
         "(_uscan._tcp) when an Avahi daemon runs.\n"
         "\n"
         "  --listen ADDR:PORT   where to listen (default 127.0.0.1:8090; [::1]:PORT for\n"
         "                       IPv6; port 0 picks a free one). Only the loopback\n"
         "                       address is used unless another is given: any other\n"
         "                       address (0.0.0.0 is every interface) lets every host\n"
         "                       that reaches it read the scanner's status, start and\n"
         "                       cancel scans and fetch the pages, with no password\n"
         "  --pages N            pages the simulated feeder holds per job (default 3;\n"
         "                       0: no feeder)\n"
         "  --device FILE        the device specification (.ipm) to serve (default: the\n"
         "                       example built in)\n"
         "  --sane-device NAME   serve this SANE device (a real scanner, as scanimage -L\n"
         "                       lists it) instead of the simulated one\n"
         "  --sane-options LIST  set the SANE device's options first, as\n"
         "                       NAME=VALUE[,NAME=VALUE...] (names as scanimage shows\n"
         "                       them, without the dashes)\n"
         "  --list-sane-devices  list the SANE devices that can be served and exit\n"
         "  --no-announce        do not announce the scanner through Avahi\n"
         "  --time-limit SECONDS stop serving after SECONDS (default: until Ctrl-C or\n"
         "                       SIGTERM)\n"
         "  -h, --help           show this help\n"
         "  -V, --version        show the version\n"
         "\n"
         "Exit status: 0 after a signal or the time limit, 1 when the server cannot\n"
         "start, 2 for a usage error.\n";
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
  if (host.empty() || !ParseNumber(port_text.c_str(), 65535, &value)) return false;
  *address = host;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

bool ParseServeOptions(int argc, char** argv, ServeOptions* options, ServeRequest* request, std::string* error) {
  enum { kListen = 1000, kPages, kDevice, kNoAnnounce, kTimeLimit, kSaneDevice, kSaneOptions, kListSane };
  static const option kOptions[] = {{"listen", required_argument, nullptr, kListen},
                                    {"pages", required_argument, nullptr, kPages},
                                    {"device", required_argument, nullptr, kDevice},
                                    {"no-announce", no_argument, nullptr, kNoAnnounce},
                                    {"sane-device", required_argument, nullptr, kSaneDevice},
                                    {"sane-options", required_argument, nullptr, kSaneOptions},
                                    {"list-sane-devices", no_argument, nullptr, kListSane},
                                    {"time-limit", required_argument, nullptr, kTimeLimit},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  *request = ServeRequest::kServe;
  optind = 0;
  opterr = 0;
  unsigned long value = 0;
  std::set<int> given;
  for (;;) {
    int index = -1;
    int code = getopt_long(argc, argv, "+hV", kOptions, &index);
    if (code == -1) break;
    if (code >= kListen && !given.insert(code).second) {
      *error = std::string("--") + kOptions[index].name + " is given twice";
      return false;
    }
    switch (code) {
      case kListen:
        if (!ParseListen(optarg, &options->address, &options->port)) {
          *error = std::string("--listen wants ADDR:PORT, not '") + optarg + "'";
          return false;
        }
        break;
      case kPages:
        if (!ParseNumber(optarg, 100, &value)) {
          *error = "--pages wants a count from 0 to 100";
          return false;
        }
        options->feeder_pages = static_cast<std::uint32_t>(value);
        break;
      case kDevice: options->device = optarg; break;
      case kNoAnnounce: options->announce = false; break;
      case kSaneDevice: options->sane_device = optarg; break;
      case kSaneOptions: options->sane_options = optarg; break;
      case kListSane: options->list_sane_devices = true; break;
      case kTimeLimit:
        if (!ParseNumber(optarg, 86400 * 365, &value)) {
          *error = "--time-limit wants a number of seconds";
          return false;
        }
        options->time_limit = static_cast<std::uint32_t>(value);
        break;
      case 'h': *request = ServeRequest::kHelp; return true;
      case 'V': *request = ServeRequest::kVersion; return true;
      default:
        if (optopt >= kListen) {
          for (const option& known : kOptions) {
            if (known.name != nullptr && known.val == optopt) *error = std::string("--") + known.name + " needs a value";
          }
        } else if (optopt != 0) {
          *error = std::string("unknown option -") + static_cast<char>(optopt);
        } else {
          *error = std::string("unknown option ") + argv[optind - 1];
        }
        return false;
    }
  }
  if (optind < argc) {
    *error = std::string("unexpected argument '") + argv[optind] + "'";
    return false;
  }
  if (!options->sane_device.empty() && !options->device.empty()) {
    *error = "--device and --sane-device name two devices; give one";
    return false;
  }
  if (!options->sane_options.empty() && options->sane_device.empty()) {
    *error = "--sane-options needs --sane-device";
    return false;
  }
  return true;
}

}  // namespace korval::tool
