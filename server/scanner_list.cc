// SPDX-License-Identifier: MIT
#include "server/scanner_list.h"

#include <nlohmann/json.hpp>

#include "escl/routes.h"
#include "server/web_page.h"
#include "wsd/operations.h"

namespace korval::server {

namespace {

bool IsWildcard(const std::string& address) { return address.empty() || address == "0.0.0.0" || address == "::"; }

}  // namespace

std::string HostOf(std::string_view host_header) {
  // AdminUri checks the characters; what it accepts is a plain host[:port].
  if (AdminUri(host_header).empty()) return "";
  if (host_header.front() == '[') {
    const std::size_t close = host_header.find(']');
    return close == std::string_view::npos ? "" : std::string(host_header.substr(0, close + 1));
  }
  const std::size_t colon = host_header.find(':');
  if (colon != host_header.rfind(':')) return "";  // an IPv6 address without brackets
  return std::string(host_header.substr(0, colon));
}

std::string ServerRoot(const ScannerEntry& entry, std::string_view host_header, const std::string& front_address) {
  // One on another single address is reached only there.
  std::string host = entry.address;
  if (IsWildcard(host) || host == front_address) {
    const std::string client_host = HostOf(host_header);
    if (!client_host.empty()) host = client_host;
  }
  if (IsWildcard(host)) host = "localhost";
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return std::string(entry.tls ? "https" : "http") + "://" + host + ":" + std::to_string(entry.port);
}

std::string EsclUrl(const ScannerEntry& entry, std::string_view host_header, const std::string& front_address) {
  return ServerRoot(entry, host_header, front_address) + std::string(escl::kBasePath);
}

std::string WsdUrl(const ScannerEntry& entry, std::string_view host_header, const std::string& front_address) {
  return ServerRoot(entry, host_header, front_address) + wsd::kServicePath;
}

std::string ScannerListJson(const std::vector<ScannerEntry>& scanners, std::string_view host_header,
                            const std::string& front_address) {
  nlohmann::json list = nlohmann::json::array();
  for (const ScannerEntry& entry : scanners) {
    nlohmann::json item;
    item["name"] = entry.name;
    item["uuid"] = entry.uuid;
    item["model"] = entry.model;
    item["escl"] = entry.port == 0 ? nlohmann::json(nullptr) : nlohmann::json(EsclUrl(entry, host_header, front_address));
    item["wsd"] = entry.port == 0 ? nlohmann::json(nullptr) : nlohmann::json(WsdUrl(entry, host_header, front_address));
    item["state"] = entry.state;
    list.push_back(std::move(item));
  }
  // Names and models are the user's bytes: replaced where not UTF-8, never
  // an exception.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace korval::server
