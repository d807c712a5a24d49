// SPDX-License-Identifier: MIT
// The private line between the supervisor of `korval serve --config` and
// each scanner process: a socket pair, whose scanner end the process finds
// in KORVAL_SERVE_SUPERVISOR_FD. Messages are framed as "KIND LENGTH\n"
// and LENGTH bytes. The scanner says "ready" once it serves (its port and
// identity) and passes its listening socket along, which the supervisor
// keeps and gives every later process of that scanner on descriptor 4
// (named in KORVAL_SERVE_LISTEN_FD): the port is never let go, and a
// client that connects while the scanner restarts waits in the socket's
// queue instead of being refused. The supervisor then asks "state" (idle or processing) and
// passes on "control" commands (the control endpoint's, answered by the
// same code as /korval/control). When the supervisor's end closes (it
// has gone, even by SIGKILL) the scanner stops as on SIGTERM.
#ifndef KORVAL_TOOLS_KORVAL_SUPERVISOR_CHANNEL_H_
#define KORVAL_TOOLS_KORVAL_SUPERVISOR_CHANNEL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace korval::tool {

constexpr const char* kSupervisorFdVariable = "KORVAL_SERVE_SUPERVISOR_FD";
constexpr const char* kListenFdVariable = "KORVAL_SERVE_LISTEN_FD";

// Writes one message, with a copy of the descriptor `passed` when it is not
// -1; false when the other end has gone. Never raises SIGPIPE.
bool WriteMessage(int fd, const std::string& kind, const std::string& payload, int passed = -1);
// Reads one message, waiting up to `timeout_ms` (-1: for ever); false on
// the end of the line, a time-out or a malformed frame. A descriptor that
// came with it goes to `*passed` (close-on-exec; -1 when none came), or is
// closed when `passed` is null.
bool ReadMessage(int fd, int timeout_ms, std::string* kind, std::string* payload, int* passed = nullptr);

// The listening socket the supervisor passed this process, or -1: taken
// out of the environment and made close-on-exec.
int ListenFdFromEnvironment();

// What a scanner process tells once it serves.
struct ReadyReport {
  std::uint16_t port = 0;
  bool tls = false;
  std::string address;
  std::string uuid;
  std::string model;
  std::string name;
};
std::string EncodeReady(const ReadyReport& report);
bool DecodeReady(const std::string& payload, ReadyReport* report);

// A control request and its answer as they cross the line.
std::string EncodeControl(const std::string& method, const std::string& body);
bool DecodeControl(const std::string& payload, std::string* method, std::string* body);
std::string EncodeAnswer(unsigned status, const std::string& text);
bool DecodeAnswer(const std::string& payload, unsigned* status, std::string* text);

// The scanner's end: answers the supervisor's questions on a thread of its
// own.
class SupervisorLink {
 public:
  // The descriptor the supervisor gave this process, or -1 (not supervised).
  static int FdFromEnvironment();

  explicit SupervisorLink(int fd) : fd_(fd) {}
  ~SupervisorLink();  // ends the thread and closes the line
  SupervisorLink(const SupervisorLink&) = delete;
  SupervisorLink& operator=(const SupervisorLink&) = delete;

  // With the listening socket `listen_fd`, for the supervisor to keep.
  bool SendReady(const ReadyReport& report, int listen_fd) {
    return WriteMessage(fd_, "ready", EncodeReady(report), listen_fd);
  }
  // Answers each request with `answer(kind, payload)`, whose result goes
  // back as an "answer"; calls `gone` once when the supervisor has gone.
  void Serve(std::function<std::string(const std::string&, const std::string&)> answer, std::function<void()> gone);

 private:
  int fd_;
  std::thread thread_;
};

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SUPERVISOR_CHANNEL_H_
