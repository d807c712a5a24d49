// SPDX-License-Identifier: MIT
// What keeps web pages of other sites out of `korval serve`. A browser
// sends what any page asks it to, to any address the user's machine
// reaches, so:
// - the Host a request names must be one of the server's names (an address
//   of the machine, localhost, the host name, NAME.local, or a name given
//   with --host-name): a page whose own name was made to point at this
//   machine (DNS rebinding) names its own host and is refused;
// - a request that changes something must not come from another origin:
//   its Origin, when sent, is the server's own, and Sec-Fetch-Site, when
//   sent, is same-origin or none;
// - an eSCL body is XML: a page may send text/plain and form bodies to any
//   address without asking, never an XML one.
// Requests from programs (scanimage, curl, Python) send no Origin and pass.
#ifndef KORVAL_SERVER_REQUEST_GUARD_H_
#define KORVAL_SERVER_REQUEST_GUARD_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korval::server {

// The host of an authority ("[::1]:8090" -> "::1", "Scanner.local.:80" ->
// "scanner.local"), in lower case without a final dot; empty when the text
// is no host[:port].
std::string HostOfAuthority(std::string_view authority);

class HostNames {
 public:
  // The machine's names and addresses, and `extra` (names given by the
  // user, in any case).
  explicit HostNames(std::vector<std::string> extra = {});
  // Whether `authority` (a Host header) names this machine.
  bool Accepts(std::string_view authority);
  // Also accepts `name` from now on: the host name the machine is announced
  // under, which Avahi changes ("host-2.local") when another host on the
  // network has the machine's.
  void Add(std::string_view name);

 private:
  // Whether `address` (text) is loopback or one of the interfaces'
  // addresses, read again on a miss at most once a second (addresses come
  // and go with the network).
  bool IsMachineAddress(const std::string& address);

  std::mutex mutex_;
  std::vector<std::string> names_;  // under mutex_: Add comes from Avahi's thread
  std::vector<std::string> addresses_;
  std::chrono::steady_clock::time_point read_at_{};
  bool read_ = false;
};

// Whether a request that changes state comes from no web page or from the
// server's own page at `scheme`://`host` (the request's Host header).
// False with the reason in `*why` otherwise.
bool FromOwnOrigin(std::string_view origin, std::string_view fetch_site, std::string_view scheme,
                   std::string_view host, std::string* why);

// text/xml, application/xml or an XML-based type (…+xml), parameters allowed.
bool IsXmlMediaType(std::string_view content_type);

// "http://HOST:PORT" as the client addressed the server (the Host header,
// the port added when it names none), the start of absolute job addresses.
std::string BaseUri(bool tls, std::string_view host, std::uint16_t port);

}  // namespace korval::server

#endif  // KORVAL_SERVER_REQUEST_GUARD_H_
