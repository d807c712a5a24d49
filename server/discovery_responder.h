// SPDX-License-Identifier: MIT
// WS-Discovery for one scanner: on UDP port 3702, in the groups
// 239.255.255.250 and ff02::c of every interface that is up, can multicast,
// is not loopback and carries an address the scanner's HTTP server is bound
// to, it says Hello when it starts and Bye when it stops, and answers each
// Probe it matches with ProbeMatches and each Resolve of its endpoint with
// ResolveMatches, unicast to the sender, after a random delay below
// kMaxReplyDelayMs (the protocol's APP_MAX_DELAY is 500 ms). On each
// interface it gives that interface's transport addresses only
// (discovery_interfaces.h). Interfaces that come up later are joined (and
// greeted) within kRescanSeconds.
//
// What it never does, so that it cannot be turned against anyone:
// - answer a datagram that was not sent to the group (a unicast one could
//   come from anywhere with a forged sender), came in on an interface it
//   did not join, is longer than wsd::kMaxDatagramBytes, or does not read
//   as a Probe or Resolve for it (wsd/discovery.h);
// - answer a sender that is a multicast, broadcast or unspecified address,
//   uses port 0, or that the server's --allow ranges do not admit (it could
//   not use the scanner anyway);
// - answer one question twice (a client repeats a datagram with the same
//   MessageID), or send more than one reply for it: each reply is one
//   datagram, and at most kMaxPendingReplies wait at a time.
//
// Thread rule: Start and Stop from one thread; the report callback runs on
// the responder's own thread.
#ifndef KORVAL_SERVER_DISCOVERY_RESPONDER_H_
#define KORVAL_SERVER_DISCOVERY_RESPONDER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/address_filter.h"

namespace korval::server {

constexpr int kMaxReplyDelayMs = 200;
constexpr int kRescanSeconds = 5;
constexpr std::size_t kMaxPendingReplies = 32;

struct DiscoveryConfig {
  std::string endpoint;  // the scanner's stable address, "urn:uuid:..."
  std::string bound;     // the address the HTTP server is bound to
  std::uint16_t port = 0;
  bool tls = false;
  std::string path;  // the scanner's WSD endpoint, "/wsd"
  AddressFilter allow;        // who may be answered
  // wsd:AppSequence's InstanceId (and the MetadataVersion): it grows with
  // every start, so that a client drops what an earlier run told it.
  std::uint32_t instance_id = 1;
  // A line for each interface joined or a failure; none when empty.
  std::function<void(const std::string& line)> report;
};

class DiscoveryResponder {
 public:
  DiscoveryResponder();
  ~DiscoveryResponder();  // Stop
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Opens the sockets, joins the interfaces there are and starts the thread,
  // which says Hello on each. False with `*why` when no socket could be
  // opened (the server serves anyway). `*interfaces` gets the names joined.
  bool Start(const DiscoveryConfig& config, std::vector<std::string>* interfaces, std::string* why);
  // Says Bye on every interface joined and ends the thread; replies not sent
  // yet are dropped.
  void Stop();

  // What the implementation keeps (defined beside it).
  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The time-based InstanceId of a start now: seconds since 1970, as
// WS-Discovery suggests.
std::uint32_t DiscoveryInstanceNow();

}  // namespace korval::server

#endif  // KORVAL_SERVER_DISCOVERY_RESPONDER_H_
