// SPDX-License-Identifier: MIT
#include "server/discovery_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <map>

namespace korval::server {

namespace {

bool IsLinkLocal(const std::string& ipv6) {
  in6_addr bytes;
  return inet_pton(AF_INET6, ipv6.c_str(), &bytes) == 1 && IN6_IS_ADDR_LINKLOCAL(&bytes);
}

}  // namespace

std::vector<NetworkInterface> MulticastInterfaces() {
  std::map<unsigned, NetworkInterface> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    if (entry->ifa_addr == nullptr || (flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0 ||
        (flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned index = if_nametoindex(entry->ifa_name);
    if (index == 0) continue;
    NetworkInterface& interface = found[index];
    interface.index = index;
    interface.name = entry->ifa_name;
    char text[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
      interface.ipv4.emplace_back(text);
    } else {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text, sizeof text);
      interface.ipv6.emplace_back(text);
    }
  }
  freeifaddrs(list);
  std::vector<NetworkInterface> interfaces;
  for (auto& [index, interface] : found) {
    std::stable_partition(interface.ipv6.begin(), interface.ipv6.end(),
                          [](const std::string& address) { return !IsLinkLocal(address); });
    interfaces.push_back(std::move(interface));
  }
  return interfaces;
}

std::vector<std::string> TransportAddresses(const NetworkInterface& interface, const std::string& bound, bool tls,
                                            std::uint16_t port, const std::string& path) {
  std::vector<std::string> urls;
  const std::string tail = ":" + std::to_string(port) + path;
  const std::string scheme = tls ? "https://" : "http://";
  for (const std::string& address : interface.ipv4) {
    if (bound == "0.0.0.0" || bound == address) urls.push_back(scheme + address + tail);
  }
  for (const std::string& address : interface.ipv6) {
    if (bound == "::" || bound == address) urls.push_back(scheme + "[" + address + "]" + tail);
  }
  return urls;
}

}  // namespace korval::server
