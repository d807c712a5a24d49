// SPDX-License-Identifier: MIT
#include "tools/korval/scanner_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace korval::tool {

namespace {

constexpr int kLineFd = 3;
constexpr int kListenFd = 4;
// Above the descriptors the child gets, so that no dup2 of the child's
// overwrites a source still to be copied.
constexpr int kAboveChildFds = 10;
constexpr int kDefaultSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGCHLD};

}  // namespace

ScannerProcess::~ScannerProcess() {
  if (line_ >= 0) close(line_);
}

bool ScannerProcess::Start(const std::string& program, const std::vector<std::string>& arguments, int listen_fd,
                           std::string* error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *error = std::string("cannot make the scanner's line: ") + std::strerror(errno);
    return false;
  }
  const int child_end = fcntl(ends[1], F_DUPFD_CLOEXEC, kAboveChildFds);
  close(ends[1]);
  const int listen_copy = listen_fd >= 0 ? fcntl(listen_fd, F_DUPFD_CLOEXEC, kAboveChildFds) : -1;
  if (child_end < 0 || (listen_fd >= 0 && listen_copy < 0)) {
    *error = std::string("cannot pass the scanner its descriptors: ") + std::strerror(errno);
    close(ends[0]);
    if (child_end >= 0) close(child_end);
    if (listen_copy >= 0) close(listen_copy);
    return false;
  }
  std::vector<std::string> words = {"korval"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const bool ours = std::strncmp(*entry, kSupervisorFdVariable, std::strlen(kSupervisorFdVariable)) == 0 ||
                      std::strncmp(*entry, kListenFdVariable, std::strlen(kListenFdVariable)) == 0;
    if (!ours) variables.push_back(*entry);
  }
  variables.push_back(std::string(kSupervisorFdVariable) + "=" + std::to_string(kLineFd));
  if (listen_copy >= 0) variables.push_back(std::string(kListenFdVariable) + "=" + std::to_string(kListenFd));
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies are close-on-exec; what dup2 makes is not.
  posix_spawn_file_actions_adddup2(&actions, child_end, kLineFd);
  if (listen_copy >= 0) posix_spawn_file_actions_adddup2(&actions, listen_copy, kListenFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int number : kDefaultSignals) sigaddset(&defaults, number);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(child_end);
  if (listen_copy >= 0) close(listen_copy);
  if (failed != 0) {
    close(ends[0]);
    *error = "cannot start " + program + ": " + std::strerror(failed);
    return false;
  }
  line_ = ends[0];
  pid_ = pid;
  return true;
}

bool ScannerProcess::TakeReady(ReadyReport* report, int* listen_fd) {
  std::lock_guard<std::mutex> hold(ask_mutex_);
  *listen_fd = -1;
  struct pollfd ready = {line_, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return false;
  std::string kind, payload;
  int passed = -1;
  // The report is written whole at once: a short wait reads it.
  if (!ReadMessage(line_, 2000, &kind, &payload, &passed) || kind != "ready" || !DecodeReady(payload, report)) {
    if (passed >= 0) close(passed);
    return false;
  }
  *listen_fd = passed;
  return true;
}

bool ScannerProcess::Ask(const std::string& kind, const std::string& payload, int timeout_ms, std::string* answer) {
  std::lock_guard<std::mutex> hold(ask_mutex_);
  std::string answer_kind;
  return WriteMessage(line_, kind, payload) && ReadMessage(line_, timeout_ms, &answer_kind, answer) &&
         answer_kind == "answer";
}

void ScannerProcess::Signal(int number) const {
  // Only a process not yet reaped: its id cannot have been reused.
  const pid_t pid = pid_;
  if (pid > 0) kill(pid, number);
}

bool ScannerProcess::Ended(int* wait_status) {
  const pid_t pid = pid_;
  if (pid <= 0) return true;
  if (waitpid(pid, wait_status, WNOHANG) != pid) return false;
  pid_ = -1;
  return true;
}

std::string DescribeEnd(int wait_status) {
  if (WIFEXITED(wait_status)) return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int number = WTERMSIG(wait_status);
    return "killed by signal " + std::to_string(number) + " (" + strsignal(number) + ")";
  }
  return "ended";
}

}  // namespace korval::tool
