// SPDX-License-Identifier: MIT
// The announcement through libavahi-client, on Avahi's own thread.
#include "tools/korval/serve/announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

namespace korval::tool {

// Publishes the scanner as an Avahi service entry and keeps it published while the object lives.
// Announce builds a poll, a client on that poll and an entry group on that client, then starts the
// poll's thread as its last step. A failure part way leaves what was built in the state, where the
// destructor finds it by its null checks.
struct Announcer::State {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
};

Announcer::Announcer() : state_(std::make_unique<State>()) {}

Announcer::~Announcer() {
  // The thread stops first, so nothing runs on the client while it is freed; the client goes
  // before the poll it was created on.
  if (state_->poll != nullptr) avahi_threaded_poll_stop(state_->poll);
  if (state_->client != nullptr) avahi_client_free(state_->client);  // frees the group too
  if (state_->poll != nullptr) avahi_threaded_poll_free(state_->poll);
}

bool Announcer::Announce(const std::string& name, std::uint16_t port, const std::vector<std::string>& txt,
                         std::string* why) {
  state_->poll = avahi_threaded_poll_new();
  if (state_->poll == nullptr) {
    *why = "out of memory";
    return false;
  }
  int error = 0;
  // AVAHI_CLIENT_NO_FAIL is not given: without a daemon this fails at once
  // instead of waiting for one to appear.
  state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  if (state_->client == nullptr) {
    *why = avahi_strerror(error);
    return false;
  }
  AvahiStringList* list = nullptr;
  // avahi_string_list_add puts each string in front, so walking backwards keeps the caller's
  // order: for a, b it adds b, then a.
  for (auto it = txt.rbegin(); it != txt.rend(); ++it) list = avahi_string_list_add(list, it->c_str());
  state_->group = avahi_entry_group_new(state_->client, nullptr, nullptr);
  int rc = state_->group == nullptr ? avahi_client_errno(state_->client)
                                    : avahi_entry_group_add_service_strlst(
                                          state_->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                          name.c_str(), "_uscan._tcp", nullptr, nullptr, port, list);
  avahi_string_list_free(list);
  if (rc == 0) rc = avahi_entry_group_commit(state_->group);
  if (rc != 0) {
    *why = avahi_strerror(rc);
    return false;
  }
  // Until this start no other thread uses the client, so the calls above need no poll lock. True
  // means that the commit was accepted, not that the network has confirmed the name.
  if (avahi_threaded_poll_start(state_->poll) != 0) {
    *why = "the Avahi thread could not start";
    return false;
  }
  return true;
}

}  // namespace korval::tool
