// SPDX-License-Identifier: MIT
#include "tools/korval/supervisor_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace korval::tool {

namespace {

constexpr std::size_t kMaxPayload = 64 * 1024;
constexpr std::size_t kMaxHeader = 64;

// `passed` (unless -1) rides on the first byte sent.
bool SendAll(int fd, const char* data, std::size_t size, int passed) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  while (size > 0) {
    iovec part = {const_cast<char*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (passed >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &passed, sizeof(int));
    }
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    passed = -1;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// One byte, waiting up to `timeout_ms`; a descriptor that came with it
// replaces `*passed` (an earlier one is closed).
bool ReadByte(int fd, int timeout_ms, char* byte, int* passed) {
  struct pollfd ready = {fd, POLLIN, 0};
  for (;;) {
    const int got = poll(&ready, 1, timeout_ms);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    iovec part = {byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t read_now = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (read_now < 0 && errno == EINTR) continue;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received = -1;
        std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
        if (*passed >= 0) close(*passed);
        *passed = received;
      }
    }
    return read_now == 1;
  }
}

std::vector<std::string> Fields(const std::string& payload) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(payload);
  while (std::getline(in, field)) fields.push_back(field);
  return fields;
}

// Names and models are one line each on the wire.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

bool WriteMessage(int fd, const std::string& kind, const std::string& payload, int passed) {
  const std::string header = kind + " " + std::to_string(payload.size()) + "\n";
  return SendAll(fd, header.data(), header.size(), passed) && SendAll(fd, payload.data(), payload.size(), -1);
}

namespace {

bool ReadFrame(int fd, int timeout_ms, std::string* kind, std::string* payload, int* passed) {
  std::string header;
  char byte = 0;
  while (header.size() < kMaxHeader) {
    if (!ReadByte(fd, timeout_ms, &byte, passed)) return false;
    if (byte == '\n') break;
    header += byte;
  }
  const std::size_t space = header.find(' ');
  if (byte != '\n' || space == std::string::npos) return false;
  char* end = nullptr;
  const unsigned long size = std::strtoul(header.c_str() + space + 1, &end, 10);
  if (*end != '\0' || size > kMaxPayload) return false;
  *kind = header.substr(0, space);
  payload->assign(size, '\0');
  for (std::size_t at = 0; at < size; ++at) {
    if (!ReadByte(fd, timeout_ms, &(*payload)[at], passed)) return false;
  }
  return true;
}

}  // namespace

bool ReadMessage(int fd, int timeout_ms, std::string* kind, std::string* payload, int* passed) {
  int received = -1;
  const bool whole = ReadFrame(fd, timeout_ms, kind, payload, &received);
  if (whole && passed != nullptr) {
    *passed = received;
    return true;
  }
  if (received >= 0) close(received);
  if (passed != nullptr) *passed = -1;
  return whole;
}

int ListenFdFromEnvironment() {
  const char* text = std::getenv(kListenFdVariable);
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  const bool number = *end == '\0' && fd >= 3 && fd <= 65535;
  unsetenv(kListenFdVariable);  // not for the libraries' children
  if (!number) return -1;
  // Only a listening stream socket: a stale variable must not make the
  // server take some other file.
  int listening = 0;
  socklen_t size = sizeof listening;
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 1) {
    return -1;
  }
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

std::string EncodeReady(const ReadyReport& report) {
  return std::to_string(report.port) + "\n" + (report.tls ? "https" : "http") + "\n" + OneLine(report.address) + "\n" +
         OneLine(report.uuid) + "\n" + OneLine(report.model) + "\n" + OneLine(report.name) + "\n";
}

bool DecodeReady(const std::string& payload, ReadyReport* report) {
  const std::vector<std::string> fields = Fields(payload);
  if (fields.size() != 6) return false;
  char* end = nullptr;
  const unsigned long port = std::strtoul(fields[0].c_str(), &end, 10);
  if (*end != '\0' || port == 0 || port > 65535) return false;
  report->port = static_cast<std::uint16_t>(port);
  report->tls = fields[1] == "https";
  report->address = fields[2];
  report->uuid = fields[3];
  report->model = fields[4];
  report->name = fields[5];
  return true;
}

std::string EncodeControl(const std::string& method, const std::string& body) { return method + "\n" + body; }

bool DecodeControl(const std::string& payload, std::string* method, std::string* body) {
  const std::size_t newline = payload.find('\n');
  if (newline == std::string::npos) return false;
  *method = payload.substr(0, newline);
  *body = payload.substr(newline + 1);
  return true;
}

std::string EncodeAnswer(unsigned status, const std::string& text) { return std::to_string(status) + "\n" + text; }

bool DecodeAnswer(const std::string& payload, unsigned* status, std::string* text) {
  const std::size_t newline = payload.find('\n');
  if (newline == std::string::npos) return false;
  const std::string digits = payload.substr(0, newline);
  char* end = nullptr;
  const unsigned long number = std::strtoul(digits.c_str(), &end, 10);
  if (*end != '\0' || number < 100 || number > 599) return false;
  *status = static_cast<unsigned>(number);
  *text = payload.substr(newline + 1);
  return true;
}

int SupervisorLink::FdFromEnvironment() {
  const char* text = std::getenv(kSupervisorFdVariable);
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end != '\0' || fd < 3 || fd > 65535) return -1;
  int type = 0;
  socklen_t size = sizeof type;
  // Only a socket is taken for the line: a stale variable must not make the
  // server read some other file.
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return -1;
  return static_cast<int>(fd);
}

SupervisorLink::~SupervisorLink() {
  shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  close(fd_);
}

void SupervisorLink::Serve(std::function<std::string(const std::string&, const std::string&)> answer,
                           std::function<void()> gone) {
  thread_ = std::thread([this, answer = std::move(answer), gone = std::move(gone)] {
    std::string kind, payload;
    while (ReadMessage(fd_, -1, &kind, &payload)) {
      if (!WriteMessage(fd_, "answer", answer(kind, payload))) break;
    }
    gone();
  });
}

}  // namespace korval::tool
