// SPDX-License-Identifier: MIT
// The HTTP/1.1 layer of `korval serve`, on GNU libmicrohttpd: one thread per
// connection (a page stream may wait for scan lines), the limits of
// escl/limits.h, and nothing else than carrying requests to EsclService and
// its responses back.
#ifndef KORVAL_SERVER_HTTP_SERVER_H_
#define KORVAL_SERVER_HTTP_SERVER_H_

#include <cstdint>
#include <string>

struct MHD_Daemon;

namespace korval::server {

class EsclService;

class HttpServer {
 public:
  explicit HttpServer(EsclService* service) : service_(service) {}
  ~HttpServer();  // stops serving
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `address` (IPv4 or IPv6 literal) and `port` (0: any free
  // port) and serves until destroyed. False with `*error` on failure.
  bool Start(const std::string& address, std::uint16_t port, std::string* error);
  // The port actually bound.
  std::uint16_t port() const { return port_; }

 private:
  EsclService* service_;
  MHD_Daemon* daemon_ = nullptr;
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_HTTP_SERVER_H_
