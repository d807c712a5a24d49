// SPDX-License-Identifier: MIT
// A benchmark's side of `korval serve`: the server as a child process on a
// free loopback port, and one eSCL page fetched as a client does (POST the
// job, read NextDocument to its end).
#ifndef KORVAL_BENCH_ESCL_CLIENT_H_
#define KORVAL_BENCH_ESCL_CLIENT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace korval::bench {

// Waits for child `pid` at most `seconds`; a child still running then is
// killed (SANE's test backend now and then leaves a process hanging at its
// exit). True when it exited by itself with status 0.
inline bool WaitBounded(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    usleep(2000);
  }
}

// `tool serve --listen 127.0.0.1:0 --no-announce ARGS...` until destroyed.
class ServerProcess {
 public:
  ServerProcess(const char* tool, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> words = {tool, "serve", "--listen", "127.0.0.1:0", "--no-announce", "--time-limit", "600"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, tool, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    char line[256] = {};
    if (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
      if (const char* at = std::strstr(line, "127.0.0.1:")) port_ = std::atoi(at + 10);
    }
    if (lines != nullptr) std::fclose(lines);
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitBounded(pid_, 15);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// One request on its own connection, read to the end: the head and the
// body's size.
inline bool Exchange(int port, const std::string& request, std::string* head, std::size_t* body_bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    if (fd >= 0) close(fd);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  std::string received;
  for (;;) {
    ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    received.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  std::size_t end = received.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  *head = received.substr(0, end);
  *body_bytes = received.size() - end - 4;
  return true;
}

// POSTs `settings` (a ScanSettings document) and reads the job's first page.
inline bool FetchPage(int port, const std::string& settings) {
  std::string head;
  std::size_t bytes = 0;
  if (!Exchange(port, "POST /eSCL/ScanJobs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(settings.size()) + "\r\n\r\n" + settings,
                &head, &bytes)) {
    return false;
  }
  std::size_t at = head.find("Location: ");
  if (at == std::string::npos) return false;
  std::string job = head.substr(at + 10, head.find("\r\n", at) - at - 10);
  // Asked again while the page is not scanned yet (503).
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (!Exchange(port, "GET " + job + "/NextDocument HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                  &head, &bytes)) {
      return false;
    }
    if (head.compare(0, 12, "HTTP/1.1 200") == 0) return bytes > 0;
    if (head.compare(0, 12, "HTTP/1.1 503") != 0) return false;
    usleep(5000);
  }
  return false;
}

}  // namespace korval::bench

#endif  // KORVAL_BENCH_ESCL_CLIENT_H_
