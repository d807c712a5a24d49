// SPDX-License-Identifier: MIT
#include "server/discovery_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <deque>
#include <map>
#include <random>
#include <system_error>
#include <thread>

#include "server/discovery_interfaces.h"
#include "server/discovery_socket.h"
#include "server/server_identity.h"
#include "wsd/discovery.h"
#include "wsd/limits.h"

namespace korval::server {

namespace {

using Clock = std::chrono::steady_clock;

// Questions remembered to answer each once: far more than the questions a
// client repeats within a reply's delay.
constexpr std::size_t kRecentQuestions = 64;
// Datagrams read in one wake-up before the due replies are sent.
constexpr int kDatagramsPerWake = 64;

struct JoinedInterface {
  std::string name;
  std::string xaddrs;  // space separated
};

struct PendingReply {
  Clock::time_point due;
  wsd::DiscoveryAsk ask = wsd::DiscoveryAsk::kNothing;
  std::string relates_to;
  DiscoverySocket* socket = nullptr;
  sockaddr_storage to{};
  socklen_t to_size = 0;
  unsigned interface = 0;
};

std::string SpaceSeparated(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Whether `sender` is one a reply may go to: a host's own address and port.
bool IsHostSender(const sockaddr_storage& sender) {
  if (sender.ss_family == AF_INET) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(&sender);
    const std::uint32_t host = ntohl(address->sin_addr.s_addr);
    return address->sin_port != 0 && host != INADDR_ANY && host != INADDR_BROADCAST && !IN_MULTICAST(host);
  }
  if (sender.ss_family == AF_INET6) {
    const auto* address = reinterpret_cast<const sockaddr_in6*>(&sender);
    return address->sin6_port != 0 && !IN6_IS_ADDR_UNSPECIFIED(&address->sin6_addr) &&
           !IN6_IS_ADDR_MULTICAST(&address->sin6_addr);
  }
  return false;
}

}  // namespace

struct DiscoveryResponder::State {
  DiscoveryConfig config;
  DiscoverySocket ipv4;
  DiscoverySocket ipv6;
  int wake[2] = {-1, -1};  // a byte on wake[1] stops the thread
  std::thread thread;
  // Everything below belongs to the thread once it runs.
  std::map<unsigned, JoinedInterface> joined;  // by interface index
  std::vector<PendingReply> pending;
  std::deque<std::string> recent;  // MessageIDs answered or being answered
  std::uint32_t message_number = 0;
  std::mt19937 random{std::random_device{}()};

  void Report(const std::string& line) const {
    if (config.report) config.report(line);
  }

  wsd::Target Target(const std::string& xaddrs) {
    wsd::Target target;
    target.address = config.endpoint;
    target.xaddrs = xaddrs;
    target.metadata_version = config.instance_id;
    target.instance_id = config.instance_id;
    target.message_number = ++message_number;
    return target;
  }

  std::vector<DiscoverySocket*> Sockets() {
    std::vector<DiscoverySocket*> open;
    for (DiscoverySocket* socket : {&ipv4, &ipv6}) {
      if (socket->is_open()) open.push_back(socket);
    }
    return open;
  }

  // Joins the interfaces that carry the server's addresses and forgets
  // those gone; the indexes of those new, or whose addresses changed.
  std::vector<unsigned> Refresh() {
    std::vector<unsigned> fresh;
    std::map<unsigned, JoinedInterface> now;
    for (const NetworkInterface& interface : MulticastInterfaces()) {
      const std::string xaddrs =
          SpaceSeparated(TransportAddresses(interface, config.bound, config.tls, config.port, config.path));
      if (xaddrs.empty()) continue;
      bool any = false;
      for (DiscoverySocket* socket : Sockets()) any = socket->Join(interface.index) || any;
      if (!any) continue;
      const auto known = joined.find(interface.index);
      if (known == joined.end() || known->second.xaddrs != xaddrs) fresh.push_back(interface.index);
      now[interface.index] = {interface.name, xaddrs};
    }
    joined = std::move(now);
    return fresh;
  }

  void Greet(const std::vector<unsigned>& interfaces, bool hello) {
    for (unsigned index : interfaces) {
      const auto found = joined.find(index);
      if (found == joined.end()) continue;
      for (DiscoverySocket* socket : Sockets()) {
        const std::string id = "urn:uuid:" + RandomUuid();
        const wsd::Target target = Target(found->second.xaddrs);
        socket->SendToGroup(index, hello ? wsd::Hello(target, id) : wsd::Bye(target, id));
      }
    }
  }

  std::vector<unsigned> JoinedIndexes() const {
    std::vector<unsigned> indexes;
    for (const auto& [index, unused] : joined) indexes.push_back(index);
    return indexes;
  }

  void Take(const Datagram& datagram, DiscoverySocket* socket) {
    if (datagram.truncated || !datagram.to_group || joined.count(datagram.interface) == 0 ||
        !IsHostSender(datagram.sender) ||
        !config.allow.Allows(reinterpret_cast<const sockaddr*>(&datagram.sender))) {
      return;
    }
    wsd::DiscoveryQuestion question = wsd::ReadDiscoveryQuestion(datagram.text, config.endpoint);
    if (question.ask == wsd::DiscoveryAsk::kNothing) return;
    if (std::find(recent.begin(), recent.end(), question.message_id) != recent.end()) return;
    if (pending.size() >= kMaxPendingReplies) return;
    recent.push_back(question.message_id);
    if (recent.size() > kRecentQuestions) recent.pop_front();
    std::uniform_int_distribution<int> delay(0, kMaxReplyDelayMs);
    PendingReply reply;
    reply.due = Clock::now() + std::chrono::milliseconds(delay(random));
    reply.ask = question.ask;
    reply.relates_to = std::move(question.message_id);
    reply.socket = socket;
    reply.to = datagram.sender;
    reply.to_size = datagram.sender_size;
    reply.interface = datagram.interface;
    pending.push_back(std::move(reply));
  }

  void SendDue(Clock::time_point now) {
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      const auto found = joined.find(it->interface);
      if (found != joined.end()) {
        const std::string id = "urn:uuid:" + RandomUuid();
        const wsd::Target target = Target(found->second.xaddrs);
        it->socket->SendTo(it->to, it->to_size,
                           it->ask == wsd::DiscoveryAsk::kProbe ? wsd::ProbeMatches(target, id, it->relates_to)
                                                                : wsd::ResolveMatches(target, id, it->relates_to));
      }
      it = pending.erase(it);
    }
  }

  int TimeoutMs(Clock::time_point now, Clock::time_point rescan) const {
    Clock::time_point next = rescan;
    for (const PendingReply& reply : pending) next = std::min(next, reply.due);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    return wait <= 0 ? 0 : static_cast<int>(wait + 1);
  }

  void Run() {
    Greet(JoinedIndexes(), true);
    Clock::time_point rescan = Clock::now() + std::chrono::seconds(kRescanSeconds);
    Datagram datagram;
    for (;;) {
      pollfd watched[3] = {{wake[0], POLLIN, 0}, {ipv4.fd(), POLLIN, 0}, {ipv6.fd(), POLLIN, 0}};
      if (poll(watched, 3, TimeoutMs(Clock::now(), rescan)) < 0 && errno != EINTR) break;
      if (watched[0].revents != 0) break;
      DiscoverySocket* sockets[2] = {&ipv4, &ipv6};
      for (int i = 0; i < 2; ++i) {
        if ((watched[i + 1].revents & POLLIN) == 0) continue;
        for (int n = 0; n < kDatagramsPerWake && sockets[i]->Receive(&datagram); ++n) Take(datagram, sockets[i]);
      }
      const Clock::time_point now = Clock::now();
      SendDue(now);
      if (now >= rescan) {
        const std::vector<unsigned> fresh = Refresh();
        for (unsigned index : fresh) {
          Report("WS-Discovery on " + joined[index].name + " (" + joined[index].xaddrs + ")");
        }
        Greet(fresh, true);
        rescan = now + std::chrono::seconds(kRescanSeconds);
      }
    }
    Greet(JoinedIndexes(), false);
  }
};

DiscoveryResponder::DiscoveryResponder() : state_(std::make_unique<State>()) {}

DiscoveryResponder::~DiscoveryResponder() {
  Stop();
  for (int fd : state_->wake) {
    if (fd >= 0) close(fd);
  }
}

bool DiscoveryResponder::Start(const DiscoveryConfig& config, std::vector<std::string>* interfaces,
                               std::string* why) {
  State& state = *state_;
  state.config = config;
  std::string ipv4_why, ipv6_why;
  state.ipv4.Open(AF_INET, wsd::kMaxDatagramBytes, &ipv4_why);
  state.ipv6.Open(AF_INET6, wsd::kMaxDatagramBytes, &ipv6_why);
  if (!state.ipv4.is_open() && !state.ipv6.is_open()) {
    *why = ipv4_why;
    return false;
  }
  // One family alone still serves its clients.
  if (!state.ipv4.is_open()) state.Report("no WS-Discovery over IPv4: " + ipv4_why);
  if (!state.ipv6.is_open()) state.Report("no WS-Discovery over IPv6: " + ipv6_why);
  if (pipe2(state.wake, O_CLOEXEC) != 0) {
    *why = "no pipe for the WS-Discovery thread";
    return false;
  }
  state.Refresh();
  interfaces->clear();
  for (const auto& [index, joined] : state.joined) interfaces->push_back(joined.name);
  try {
    state.thread = std::thread([&state] { state.Run(); });
  } catch (const std::system_error&) {
    *why = "the WS-Discovery thread could not start";
    return false;
  }
  return true;
}

void DiscoveryResponder::Stop() {
  if (!state_->thread.joinable()) return;
  const char byte = 0;
  while (write(state_->wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  state_->thread.join();
}

std::uint32_t DiscoveryInstanceNow() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace korval::server
