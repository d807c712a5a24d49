// SPDX-License-Identifier: MIT
#include "server/tls_door.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <microhttpd.h>

#include "escl/limits.h"
#include "server/request_log.h"

namespace korval::server {

namespace {

using Clock = std::chrono::steady_clock;

// The first byte of a TLS record that carries a handshake (ClientHello).
constexpr unsigned char kTlsHandshake = 0x16;
// How long an answered plain client may take to close its end.
constexpr std::chrono::seconds kLinger{2};
constexpr int kTick = 200;  // ms between deadline checks

std::string PlainAnswer(unsigned status, const char* reason, const std::string& text) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\n\r\n" + text;
}

// "GET /eSCL/ScannerStatus" of the first line, for the log; plain ASCII.
void FirstLine(const char* bytes, std::size_t size, std::string* method, std::string* path) {
  const std::string line(bytes, size);
  const std::size_t end = line.find_first_of("\r\n");
  const std::string first = line.substr(0, end);
  const std::size_t space = first.find(' ');
  *method = first.substr(0, std::min<std::size_t>(space, 16));
  if (space != std::string::npos) *path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
}

}  // namespace

TlsDoor::~TlsDoor() { Stop(); }

bool TlsDoor::Start(int listen_fd, MHD_Daemon* daemon, const AddressFilter* allow, RequestLog* log,
                    std::chrono::seconds deadline, std::string* error) {
  listen_fd_ = listen_fd;
  daemon_ = daemon;
  allow_ = allow;
  log_ = log;
  deadline_ = deadline;
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event listen_event{};
  listen_event.events = EPOLLIN;
  listen_event.data.fd = listen_fd_;
  epoll_event wake_event{};
  wake_event.events = EPOLLIN;
  wake_event.data.fd = wake_fd_;
  const int flags = fcntl(listen_fd_, F_GETFL);
  // Accepted until none is left, without waiting.
  if (flags < 0 || fcntl(listen_fd_, F_SETFL, flags | O_NONBLOCK) != 0 || epoll_fd_ < 0 || wake_fd_ < 0 || epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &listen_event) != 0 ||
      epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake_event) != 0) {
    *error = std::string("the HTTPS listener could not start: ") + std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TlsDoor::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    const std::uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) {
      // The eventfd cannot be full; the loop's tick sees stopping_ anyway.
    }
    thread_.join();
  }
  for (const auto& entry : waiting_) close(entry.first);
  waiting_.clear();
  for (int* fd : {&epoll_fd_, &wake_fd_, &listen_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void TlsDoor::Run() {
  epoll_event events[64];
  while (!stopping_) {
    const int count = epoll_wait(epoll_fd_, events, 64, kTick);
    for (int i = 0; i < count && !stopping_; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_fd_) continue;
      if (fd == listen_fd_) {
        Accept();
      } else {
        Look(fd);
      }
    }
    const auto now = Clock::now();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      const int fd = it->first;
      const bool late = now - it->second.since >= (it->second.answered ? kLinger : deadline_);
      ++it;
      if (late) Drop(fd);
    }
  }
}

void TlsDoor::Accept() {
  for (;;) {
    Waiting waiting;
    waiting.length = sizeof waiting.address;
    const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&waiting.address), &waiting.length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a connection that went away
    waiting.since = Clock::now();
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      close(fd);
      continue;
    }
    if (waiting_.size() >= escl::kMaxConnections) {
      // Room for the newcomer: the one that has waited longest goes.
      auto oldest = waiting_.begin();
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->second.since < oldest->second.since) oldest = it;
      }
      Drop(oldest->first);
    }
    waiting_[fd] = waiting;
  }
}

void TlsDoor::Look(int fd) {
  auto found = waiting_.find(fd);
  if (found == waiting_.end()) return;
  Waiting& waiting = found->second;
  char bytes[512];
  if (waiting.answered) {
    // Read what the client still sends, until it closes.
    ssize_t got = 0;
    while ((got = recv(fd, bytes, sizeof bytes, 0)) > 0) {
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Drop(fd);
    return;
  }
  const ssize_t got = recv(fd, bytes, sizeof bytes, MSG_PEEK);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got <= 0) {
    Drop(fd);
    return;
  }
  if (static_cast<unsigned char>(bytes[0]) == kTlsHandshake) {
    const Waiting handed = waiting;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    waiting_.erase(found);
    // The library owns (and closes) the socket from here, whatever it
    // answers.
    MHD_add_connection(daemon_, fd, reinterpret_cast<const sockaddr*>(&handed.address), handed.length);
    return;
  }
  AnswerPlain(fd, waiting);
}

void TlsDoor::AnswerPlain(int fd, Waiting& waiting) {
  char bytes[512];
  std::string method = "?", path = "?";
  const ssize_t got = recv(fd, bytes, sizeof bytes, 0);
  if (got > 0) FirstLine(bytes, static_cast<std::size_t>(got), &method, &path);
  const auto* address = reinterpret_cast<const sockaddr*>(&waiting.address);
  const bool allowed = allow_ == nullptr || allow_->Allows(address);
  const std::string answer =
      allowed ? PlainAnswer(400, "Bad Request", "this port serves HTTPS: use https:// instead of http://\n")
              : PlainAnswer(403, "Forbidden", "this address may not use the scanner\n");
  const ssize_t sent = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  if (log_ != nullptr) {
    const double seconds = std::chrono::duration<double>(Clock::now() - waiting.since).count();
    log_->Request(AddressText(address), method, path, allowed ? 400 : 403,
                  sent > 0 ? static_cast<std::uint64_t>(sent) : 0, seconds);
  }
  shutdown(fd, SHUT_WR);
  waiting.answered = true;
  waiting.since = Clock::now();
}

void TlsDoor::Drop(int fd) {
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  waiting_.erase(fd);
}

}  // namespace korval::server
