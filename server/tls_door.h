// SPDX-License-Identifier: MIT
// The door of an HTTPS listener. libmicrohttpd starts the TLS handshake on
// every connection it accepts, so a client that speaks plain HTTP to the
// port would see the connection end without a word. The door accepts the
// connections itself instead and looks at each one's first byte: a TLS
// handshake record goes on to the library (MHD_add_connection); anything
// else is answered with a plain-text 400 that says to use https://. A
// connection that sends nothing within the request deadline is closed, and
// when the connections waiting at the door reach the cap the one waiting
// longest is closed for the newcomer.
#ifndef KORVAL_SERVER_TLS_DOOR_H_
#define KORVAL_SERVER_TLS_DOOR_H_

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "server/address_filter.h"

struct MHD_Daemon;

namespace korval::server {

class RequestLog;

class TlsDoor {
 public:
  TlsDoor() = default;
  ~TlsDoor();  // stops; closes the connections still at the door
  TlsDoor(const TlsDoor&) = delete;
  TlsDoor& operator=(const TlsDoor&) = delete;

  // Accepts on `listen_fd` (taken) for `daemon` (started with
  // MHD_USE_NO_LISTEN_SOCKET and MHD_USE_ITC). `allow` decides whether a
  // plain client hears why (400) or is refused (403); `log` may be null.
  bool Start(int listen_fd, MHD_Daemon* daemon, const AddressFilter* allow, RequestLog* log,
             std::chrono::seconds deadline, std::string* error);
  // Stops accepting (before the daemon stops).
  void Stop();

 private:
  struct Waiting {
    std::chrono::steady_clock::time_point since;
    sockaddr_storage address;
    socklen_t length;
    // Answered: read to its end (closing a socket with unread bytes would
    // reset the connection before the client reads the answer).
    bool answered = false;
  };

  void Run();
  void Accept();
  // Looks at `fd`'s first byte: hands it on, answers it, or leaves it.
  void Look(int fd);
  void Drop(int fd);
  void AnswerPlain(int fd, Waiting& waiting);

  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  MHD_Daemon* daemon_ = nullptr;
  const AddressFilter* allow_ = nullptr;
  RequestLog* log_ = nullptr;
  std::chrono::seconds deadline_{10};
  std::map<int, Waiting> waiting_;  // the door thread's only
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_TLS_DOOR_H_
