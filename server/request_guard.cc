// SPDX-License-Identifier: MIT
#include "server/request_guard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

namespace korval::server {

namespace {

constexpr std::chrono::seconds kAddressRefresh{1};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string WithoutFinalDot(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// Splits "host[:port]" or "[v6][:port]"; false when the text is neither.
bool SplitAuthority(std::string_view authority, std::string_view* host, std::string_view* port) {
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    *host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
    in6_addr unused;
    const std::string literal(host->substr(0, host->find('%')));  // a zone (fe80::1%eth0) is not the address
    if (inet_pton(AF_INET6, literal.c_str(), &unused) != 1) return false;
  } else {
    const std::size_t colon = authority.find(':');
    *host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host->empty()) return false;
    for (char c : *host) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    }
  }
  if (rest.empty()) {
    *port = std::string_view();
    return true;
  }
  if (rest.front() != ':') return false;
  *port = rest.substr(1);
  return !port->empty() && port->size() <= 5 && port->find_first_not_of("0123456789") == std::string_view::npos;
}

// The port an authority names, or the scheme's own.
std::string PortOf(std::string_view port, std::string_view scheme) {
  if (!port.empty()) return std::to_string(std::stoul(std::string(port)));
  return scheme == "https" ? "443" : "80";
}

// The canonical text of an address literal; empty when `host` is none.
std::string CanonicalAddress(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, host.c_str(), bytes) == 1) return inet_ntop(AF_INET, bytes, text, sizeof text);
  const std::string literal = host.substr(0, host.find('%'));
  if (inet_pton(AF_INET6, literal.c_str(), bytes) == 1) return inet_ntop(AF_INET6, bytes, text, sizeof text);
  return std::string();
}

std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = entry->ifa_addr->sa_family;
    const void* bytes = family == AF_INET    ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr)
                        : family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr)
                                             : nullptr;
    if (bytes != nullptr && inet_ntop(family, bytes, text, sizeof text) != nullptr) found.emplace_back(text);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

std::string HostOfAuthority(std::string_view authority) {
  std::string_view host, port;
  if (!SplitAuthority(authority, &host, &port)) return std::string();
  return WithoutFinalDot(Lower(host));
}

HostNames::HostNames(std::vector<std::string> extra) {
  names_.push_back("localhost");
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
    const std::string full = WithoutFinalDot(Lower(name));
    const std::string label = full.substr(0, full.find('.'));
    // Avahi announces the machine as its first label in .local.
    for (const std::string& known : {full, label, label + ".local"}) names_.push_back(known);
  }
  for (const std::string& given : extra) names_.push_back(WithoutFinalDot(Lower(given)));
}

bool HostNames::Accepts(std::string_view authority) {
  const std::string host = HostOfAuthority(authority);
  if (host.empty()) return false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (std::find(names_.begin(), names_.end(), host) != names_.end()) return true;
  }
  const std::string address = CanonicalAddress(host);
  return !address.empty() && IsMachineAddress(address);
}

void HostNames::Add(std::string_view name) {
  const std::string known = WithoutFinalDot(Lower(name));
  if (known.empty()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  if (std::find(names_.begin(), names_.end(), known) == names_.end()) names_.push_back(known);
}

bool HostNames::IsMachineAddress(const std::string& address) {
  in_addr v4;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) return true;
  if (address == "::1") return true;
  std::lock_guard<std::mutex> hold(mutex_);
  const auto now = std::chrono::steady_clock::now();
  const bool known = std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
  if (known || (read_ && now - read_at_ < kAddressRefresh)) return known;
  addresses_ = InterfaceAddresses();
  read_at_ = now;
  read_ = true;
  return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

bool FromOwnOrigin(std::string_view origin, std::string_view fetch_site, std::string_view scheme,
                   std::string_view host, std::string* why) {
  const std::string site = Lower(fetch_site);
  if (!site.empty() && site != "same-origin" && site != "none") {
    *why = "a page of another origin (Sec-Fetch-Site: " + site.substr(0, 16) + ") may not change the scanner's state";
    return false;
  }
  if (origin.empty()) return true;
  const std::size_t separator = origin.find("://");
  std::string_view origin_host, origin_port, own_host, own_port;
  const bool same =
      separator != std::string_view::npos && Lower(origin.substr(0, separator)) == scheme &&
      SplitAuthority(origin.substr(separator + 3), &origin_host, &origin_port) &&
      SplitAuthority(host, &own_host, &own_port) &&
      WithoutFinalDot(Lower(origin_host)) == WithoutFinalDot(Lower(own_host)) &&
      PortOf(origin_port, scheme) == PortOf(own_port, scheme);
  if (!same) *why = "a page of another origin may not change the scanner's state";
  return same;
}

bool IsXmlMediaType(std::string_view content_type) {
  std::string type = Lower(content_type.substr(0, content_type.find(';')));
  const std::size_t first = type.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  type = type.substr(first, type.find_last_not_of(" \t") - first + 1);
  return type == "text/xml" || type == "application/xml" ||
         (type.size() > 4 && type.compare(type.size() - 4, 4, "+xml") == 0 && type.find('/') != std::string::npos);
}

std::string BaseUri(bool tls, std::string_view host, std::uint16_t port) {
  std::string_view name, named_port;
  std::string base = std::string(tls ? "https" : "http") + "://" + std::string(host);
  if (SplitAuthority(host, &name, &named_port) && named_port.empty()) base += ":" + std::to_string(port);
  return base;
}

}  // namespace korval::server
