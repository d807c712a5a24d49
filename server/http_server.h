// SPDX-License-Identifier: MIT
// The HTTP/1.1 (or HTTPS) layer of `korval serve`, on GNU libmicrohttpd:
// an event loop (epoll) run by a small pool of threads, so that idle or
// slow connections cost no thread; the limits of escl/limits.h; the gate
// that answers clients outside the allowed addresses with 403 before
// anything else; the checks of request_guard.h (Host, Origin, XML bodies);
// the control endpoint for the addresses given; a deadline for each
// request's headers and body (408 when the body is late); when the
// connections are all taken, the one that has waited longest for its
// request closed for a newcomer, taken from the address holding most; raw
// request paths checked before the library decodes them (an encoded NUL
// would cut them short); requests whose Content-Length headers differ
// refused with 400; bodies refused with 413 as soon as they pass their
// limit; plain HTTP to the HTTPS port told to use https:// (tls_door.h);
// a response whose bytes the client stops taking ends its connection; and
// one log line per request. Every request but the web page's files goes
// to a RequestHandler, which knows no socket.
#ifndef KORVAL_SERVER_HTTP_SERVER_H_
#define KORVAL_SERVER_HTTP_SERVER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "escl/limits.h"
#include "server/address_filter.h"
#include "server/http_exchange.h"
#include "server/job_limits.h"
#include "server/request_guard.h"
#include "server/tls_door.h"

struct MHD_Daemon;

namespace korval::server {

class RequestLog;

struct HttpServerConfig {
  std::string host = "127.0.0.1";  // a name or an address literal
  std::uint16_t port = 0;          // 0: any free port
  // A socket already listening, taken instead of binding host and port
  // (-1: bind them).
  int listen_fd = -1;
  AddressFilter allow;             // loopback, and the ranges given
  // Names besides the machine's own that a request's Host may give.
  std::vector<std::string> host_names;
  // Who may use the control endpoint; unset: nobody (404).
  std::optional<AddressFilter> control_from = AddressFilter();
  // PEM texts; both set: HTTPS.
  std::string tls_certificate;
  std::string tls_key;
  RequestLog* log = nullptr;       // may be null
  unsigned request_deadline_seconds = escl::kRequestDeadlineSeconds;
  // A streamed response (a page) whose bytes the client takes none of for
  // this long ends its connection: the client is gone or stopped.
  unsigned stall_seconds = StallSeconds(kJobTimeoutSeconds);
};

class HttpServer {
 public:
  explicit HttpServer(RequestHandler* handler) : handler_(handler) {}
  ~HttpServer();  // stops serving
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens and serves until destroyed. False with `*error` on failure.
  bool Start(const HttpServerConfig& config, std::string* error);
  // The port and address actually bound.
  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  bool tls() const { return !config_.tls_certificate.empty(); }
  // The listening socket (the server's own: to be copied, not closed).
  int listen_fd() const { return listen_fd_; }
  // Accepts `name` in the Host header from now on (after Start; any thread).
  void AcceptHostName(std::string_view name);

  // Per-connection and per-request state (defined in the .cc file).
  struct Connection;
  struct Request;
  struct StreamProgress;

 private:
  friend struct HttpServerCallbacks;
  void WatchDeadlines();
  // Closes the connection of `state`'s streamed response when its client
  // has taken none of it for the stall time. Under connections_mutex_.
  void WatchStream(Connection* state, std::chrono::steady_clock::time_point now);
  // With `newcomer` counted, when its address or the server holds more
  // connections than allowed: closes the one waiting longest for its
  // request, of the newcomer's address or else of the address holding
  // most (the newcomer itself when all of those are being answered).
  // Under connections_mutex_.
  void MakeRoom(Connection* newcomer);

  RequestHandler* handler_;
  HttpServerConfig config_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
  std::string address_;
  int listen_fd_ = -1;
  std::unique_ptr<HostNames> host_names_;
  // HTTPS only: accepts the connections and hands the TLS ones on.
  std::unique_ptr<TlsDoor> door_;

  // Connections still waiting for a whole request, for the deadline.
  std::mutex connections_mutex_;
  std::set<Connection*> connections_;
  std::condition_variable stop_watch_;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_HTTP_SERVER_H_
