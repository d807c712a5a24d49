// SPDX-License-Identifier: MIT
// DNS-SD announcement of the server as _uscan._tcp (_uscans._tcp for HTTPS)
// through the Avahi daemon, so that eSCL clients on the network find the
// scanner by themselves.
#ifndef KORVAL_SERVER_ANNOUNCER_H_
#define KORVAL_SERVER_ANNOUNCER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korval::server {

class Announcer {
 public:
  Announcer();
  ~Announcer();  // withdraws the announcement
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // Announces `name` on `port` with the TXT record `txt` ("key=value"
  // strings). False with `*why` when no Avahi daemon is reachable or the
  // program was built without Avahi; the server serves anyway.
  bool Announce(const std::string& name, std::uint16_t port, const std::vector<std::string>& txt, std::string* why);
  // Announces an HTTPS server (before Announce).
  void set_tls(bool tls) { tls_ = tls; }
  // Receives, on Avahi's thread, one line for each change of the
  // announcement: the name it finally has once it is established (another
  // than the one asked for after a name clash), a rename, a failure. Set
  // before Announce; without it they go to standard error.
  void set_report(std::function<void(const std::string& line)> report) { report_ = std::move(report); }
  // Receives, on Avahi's thread, the host name (NAME.local) the machine's
  // addresses are announced under, each time the daemon runs with one:
  // Avahi picks another ("NAME-2.local") when a host on the network has
  // the machine's. Set before Announce.
  void set_host_name_seen(std::function<void(const std::string& name)> seen) { host_name_seen_ = std::move(seen); }
  // The DNS-SD service type announced.
  const char* service_type() const { return tls_ ? "_uscans._tcp" : "_uscan._tcp"; }

  // What the implementation keeps (defined beside it).
  struct State;

 private:
  std::unique_ptr<State> state_;
  bool tls_ = false;
  std::function<void(const std::string&)> report_;
  std::function<void(const std::string&)> host_name_seen_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_ANNOUNCER_H_
