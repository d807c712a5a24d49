// SPDX-License-Identifier: MIT
// The announcement through libavahi-client, on Avahi's own thread. The
// service is registered once the client reports that the daemon runs, and
// re-registered under Avahi's alternative name after a name collision.
#include "server/announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <cstdio>

namespace korval::server {

struct Announcer::State {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  std::string name;
  std::uint16_t port = 0;
  std::vector<std::string> txt;
  const char* type = "_uscan._tcp";
};

namespace {

void Publish(Announcer::State* state, AvahiClient* client);

void GroupChanged(AvahiEntryGroup* group, AvahiEntryGroupState group_state, void* data) {
  auto* state = static_cast<Announcer::State*>(data);
  if (group_state != AVAHI_ENTRY_GROUP_COLLISION) return;
  // Another service has the name: take Avahi's next one ("NAME #2").
  char* other = avahi_alternative_service_name(state->name.c_str());
  if (other == nullptr) return;
  state->name = other;
  avahi_free(other);
  avahi_entry_group_reset(group);
  Publish(state, avahi_entry_group_get_client(group));
}

void Publish(Announcer::State* state, AvahiClient* client) {
  if (state->group == nullptr) state->group = avahi_entry_group_new(client, GroupChanged, state);
  if (state->group == nullptr) return;
  AvahiStringList* list = nullptr;
  for (auto it = state->txt.rbegin(); it != state->txt.rend(); ++it) list = avahi_string_list_add(list, it->c_str());
  int rc = avahi_entry_group_add_service_strlst(state->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                AvahiPublishFlags(0), state->name.c_str(), state->type, nullptr,
                                                nullptr, state->port, list);
  avahi_string_list_free(list);
  if (rc == 0) rc = avahi_entry_group_commit(state->group);
  if (rc != 0) std::fprintf(stderr, "korval serve: the announcement failed: %s\n", avahi_strerror(rc));
}

void ClientChanged(AvahiClient* client, AvahiClientState client_state, void* data) {
  auto* state = static_cast<Announcer::State*>(data);
  if (client_state == AVAHI_CLIENT_S_RUNNING) {
    Publish(state, client);
  } else if (client_state == AVAHI_CLIENT_S_COLLISION || client_state == AVAHI_CLIENT_S_REGISTERING) {
    // The host name changes: withdraw until the client runs again.
    if (state->group != nullptr) avahi_entry_group_reset(state->group);
  }
}

}  // namespace

Announcer::Announcer() : state_(std::make_unique<State>()) {}

Announcer::~Announcer() {
  if (state_->poll != nullptr) avahi_threaded_poll_stop(state_->poll);
  if (state_->client != nullptr) avahi_client_free(state_->client);  // frees the group too
  if (state_->poll != nullptr) avahi_threaded_poll_free(state_->poll);
}

bool Announcer::Announce(const std::string& name, std::uint16_t port, const std::vector<std::string>& txt,
                         std::string* why) {
  state_->name = name;
  state_->port = port;
  state_->txt = txt;
  state_->type = service_type();
  state_->poll = avahi_threaded_poll_new();
  if (state_->poll == nullptr) {
    *why = "out of memory";
    return false;
  }
  int error = 0;
  // Without AVAHI_CLIENT_NO_FAIL this fails at once when no daemon runs,
  // instead of waiting for one to appear.
  state_->client =
      avahi_client_new(avahi_threaded_poll_get(state_->poll), AvahiClientFlags(0), ClientChanged, state_.get(), &error);
  if (state_->client == nullptr) {
    *why = avahi_strerror(error);
    return false;
  }
  if (avahi_threaded_poll_start(state_->poll) != 0) {
    *why = "the Avahi thread could not start";
    return false;
  }
  return true;
}

}  // namespace korval::server
