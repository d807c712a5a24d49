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

#include <algorithm>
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
    // The pipe stays open until the server has ended: its closing summary
    // would otherwise meet a closed pipe and end in a write error.
    lines_ = lines;
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitBounded(pid_, 15);
    }
    if (lines_ != nullptr) std::fclose(lines_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::FILE* lines_ = nullptr;
};

// One request's answer: its head, the size of its body (read, not kept)
// and when the body's first byte arrived.
struct Answer {
  std::string head;
  std::size_t body_bytes = 0;
  std::chrono::steady_clock::time_point first_byte;
};

// One request on its own connection, read to the end. False when the
// request cannot be sent or the answer ends before its head does.
inline bool Exchange(int port, const std::string& request, Answer* answer) {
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
  bool in_body = false;
  for (;;) {
    ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    if (in_body) {
      if (answer->body_bytes == 0) answer->first_byte = std::chrono::steady_clock::now();
      answer->body_bytes += static_cast<std::size_t>(got);
      continue;
    }
    answer->head.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t end = answer->head.find("\r\n\r\n");
    if (end != std::string::npos) {
      in_body = true;
      answer->body_bytes = answer->head.size() - end - 4;
      answer->head.resize(end);
      if (answer->body_bytes > 0) answer->first_byte = std::chrono::steady_clock::now();
    }
  }
  close(fd);
  return in_body;
}

// True when the answer's status line starts "HTTP/1.1 `code`".
inline bool StatusIs(const Answer& answer, const char* code) {
  return answer.head.compare(0, 12, std::string("HTTP/1.1 ") + code) == 0;
}

// POSTs `settings` (a ScanSettings document): the answer, and in `*job`
// the path of the job it made (empty when it names none).
inline bool PostJob(int port, const std::string& settings, Answer* created, std::string* job) {
  if (!Exchange(port, "POST /eSCL/ScanJobs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(settings.size()) + "\r\n\r\n" + settings,
                created)) {
    return false;
  }
  job->clear();
  std::size_t at = created->head.find("Location: ");
  if (at != std::string::npos) *job = created->head.substr(at + 10, created->head.find("\r\n", at) - at - 10);
  // The Location is absolute (http://HOST:PORT/eSCL/ScanJobs/...): the
  // request line takes its path.
  const std::size_t scheme = job->find("://");
  if (scheme != std::string::npos) job->erase(0, std::min(job->size(), job->find('/', scheme + 3)));
  return true;
}

// GET of the job's next page, read to its end.
inline bool NextDocument(int port, const std::string& job, Answer* page) {
  return Exchange(port, "GET " + job + "/NextDocument HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", page);
}

// POSTs `settings` and reads the job's first page.
inline bool FetchPage(int port, const std::string& settings) {
  Answer created;
  std::string job;
  if (!PostJob(port, settings, &created, &job) || job.empty()) return false;
  // Asked again while the page is not scanned yet (503).
  for (int attempt = 0; attempt < 2000; ++attempt) {
    Answer page;
    if (!NextDocument(port, job, &page)) return false;
    if (StatusIs(page, "200")) return page.body_bytes > 0;
    if (!StatusIs(page, "503")) return false;
    usleep(5000);
  }
  return false;
}

}  // namespace korval::bench

#endif  // KORVAL_BENCH_ESCL_CLIENT_H_
