// SPDX-License-Identifier: MIT
// GET /korval/scanners: the scanners a server offers, as JSON, for test
// suites and the scanning page:
//   [{"name": "office", "uuid": "...", "model": "KORVAL DS-1",
//     "escl": "http://HOST:PORT/eSCL", "wsd": "http://HOST:PORT/wsd",
//     "state": "idle"}]
// The addresses name the host as the client reached the server (its Host
// header), so that they work from wherever the client is; a scanner that
// does not listen yet has null for both.
#ifndef KORVAL_SERVER_SCANNER_LIST_H_
#define KORVAL_SERVER_SCANNER_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korval::server {

constexpr const char* kScannerListPath = "/korval/scanners";

struct ScannerEntry {
  std::string name;
  std::string uuid;
  std::string model;
  bool tls = false;
  std::string address;  // the address it listens on; a wildcard: the client's host
  std::uint16_t port = 0;
  // "idle", "processing" (a job runs), "starting", "restarting" or
  // "failed" (ended, not restarted again).
  std::string state;
};

// The host part of a Host header ("name:port", "[::1]:port", "name"), or
// empty when it is missing or not a plain host name or address.
std::string HostOf(std::string_view host_header);

// The root ("http://host:port") of `entry` for a client that sent
// `host_header` to a server listening on `front_address`: a scanner that
// listens there too (or on every address) is reached by the name the
// client used.
std::string ServerRoot(const ScannerEntry& entry, std::string_view host_header, const std::string& front_address);
// Its eSCL root and its WSD service address (ServerRoot and the path).
std::string EsclUrl(const ScannerEntry& entry, std::string_view host_header, const std::string& front_address);
std::string WsdUrl(const ScannerEntry& entry, std::string_view host_header, const std::string& front_address);

// The list as JSON text.
std::string ScannerListJson(const std::vector<ScannerEntry>& scanners, std::string_view host_header,
                            const std::string& front_address);

}  // namespace korval::server

#endif  // KORVAL_SERVER_SCANNER_LIST_H_
