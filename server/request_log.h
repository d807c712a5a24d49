// SPDX-License-Identifier: MIT
// The server's log: one line per request (client, method, path, status,
// bytes sent, time taken) and per job (its settings when it starts; pages
// and outcome when it ends), each with a UTC time stamp. Paths and names
// are written as plain ASCII of bounded length, so that a client cannot
// forge log lines. Safe to call from any thread.
#ifndef KORVAL_SERVER_REQUEST_LOG_H_
#define KORVAL_SERVER_REQUEST_LOG_H_

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace korval::server {

class RequestLog {
 public:
  // Writes to `out` (not owned); nullptr keeps the log silent.
  explicit RequestLog(std::FILE* out) : out_(out) {}

  void Request(const std::string& client, const std::string& method, const std::string& path, unsigned status,
               std::uint64_t bytes, double seconds);
  // A free-form line ("job ... started: ...").
  void Line(const std::string& text);
  // `text` the first time `key` is given, nothing after that.
  void Once(const std::string& key, const std::string& text);

 private:
  void Write(const std::string& text);

  std::FILE* out_;
  std::mutex mutex_;
  std::set<std::string> said_;
};

}  // namespace korval::server

#endif  // KORVAL_SERVER_REQUEST_LOG_H_
