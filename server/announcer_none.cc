// SPDX-License-Identifier: MIT
// Built without libavahi-client: the server is never announced.
#include "server/announcer.h"

namespace korval::server {

struct Announcer::State {};

Announcer::Announcer() = default;
Announcer::~Announcer() = default;

bool Announcer::Announce(const std::string&, std::uint16_t, const std::vector<std::string>&, std::string* why) {
  *why = "built without Avahi";
  return false;
}

}  // namespace korval::server
