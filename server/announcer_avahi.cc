// SPDX-License-Identifier: MIT
// The announcement through libavahi-client, on Avahi's own thread. The
// service is registered once the client reports that the daemon runs. A name
// that another service holds is replaced by Avahi's alternative name ("NAME
// #2", then "NAME #3"), whether the daemon refuses it at once (another
// service on this host) or reports it while probing (one elsewhere on the
// network), as every Avahi publisher does.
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
  std::function<void(const std::string&)> report;
  std::function<void(const std::string&)> host_name_seen;
  bool started = false;  // the client exists: later failures are reported here
};

namespace {

// Names tried on one host before giving up: far more than scanners of one
// model a host serves, and a bound should a daemon refuse every name.
constexpr int kMaxRenames = 100;

void Report(Announcer::State* state, const std::string& line) {
  if (state->report) {
    state->report(line);
  } else {
    std::fprintf(stderr, "korval serve: %s\n", line.c_str());
  }
}

void Publish(Announcer::State* state, AvahiClient* client);

// Takes Avahi's next name after `state->name` and empties the group for it.
void Rename(Announcer::State* state) {
  char* other = avahi_alternative_service_name(state->name.c_str());
  if (other != nullptr) {
    state->name = other;
    avahi_free(other);
  }
  avahi_entry_group_reset(state->group);
}

void GroupChanged(AvahiEntryGroup* group, AvahiEntryGroupState group_state, void* data) {
  auto* state = static_cast<Announcer::State*>(data);
  switch (group_state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      Report(state, "announced as \"" + state->name + "\" (" + state->type + ")");
      break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
      // Another host on the network has the name.
      const std::string taken = state->name;
      Rename(state);
      Report(state, "the name \"" + taken + "\" is taken on the network; trying \"" + state->name + "\"");
      Publish(state, avahi_entry_group_get_client(group));
      break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
      Report(state, std::string("the announcement failed: ") +
                        avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
      break;
    default:
      break;
  }
}

int AddService(Announcer::State* state) {
  AvahiStringList* list = nullptr;
  for (auto it = state->txt.rbegin(); it != state->txt.rend(); ++it) list = avahi_string_list_add(list, it->c_str());
  const int rc = avahi_entry_group_add_service_strlst(state->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                      AvahiPublishFlags(0), state->name.c_str(), state->type,
                                                      nullptr, nullptr, state->port, list);
  avahi_string_list_free(list);
  return rc;
}

void Publish(Announcer::State* state, AvahiClient* client) {
  if (state->group == nullptr) state->group = avahi_entry_group_new(client, GroupChanged, state);
  if (state->group == nullptr) {
    Report(state, std::string("the announcement failed: ") + avahi_strerror(avahi_client_errno(client)));
    return;
  }
  // The daemon refuses at once a name another of its services holds (a
  // second server of the same model on this host).
  const std::string asked = state->name;
  int rc = AddService(state);
  for (int renames = 0; rc == AVAHI_ERR_COLLISION && renames < kMaxRenames; ++renames) {
    Rename(state);
    rc = AddService(state);
  }
  if (rc == 0 && state->name != asked) {
    Report(state, "the name \"" + asked + "\" is taken on this host; trying \"" + state->name + "\"");
  }
  if (rc == 0) rc = avahi_entry_group_commit(state->group);
  if (rc != 0) Report(state, std::string("the announcement failed: ") + avahi_strerror(rc));
}

void ClientChanged(AvahiClient* client, AvahiClientState client_state, void* data) {
  auto* state = static_cast<Announcer::State*>(data);
  if (client_state == AVAHI_CLIENT_S_RUNNING) {
    const char* host = avahi_client_get_host_name_fqdn(client);
    if (host != nullptr && state->host_name_seen) state->host_name_seen(host);
    Publish(state, client);
  } else if (client_state == AVAHI_CLIENT_S_COLLISION || client_state == AVAHI_CLIENT_S_REGISTERING) {
    // The host name changes: withdraw until the client runs again.
    if (state->group != nullptr) avahi_entry_group_reset(state->group);
  } else if (client_state == AVAHI_CLIENT_FAILURE && state->started) {
    // (A failure while the client is made is Announce's answer instead.)
    Report(state, std::string("the announcement failed: ") + avahi_strerror(avahi_client_errno(client)));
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
  state_->report = report_;
  state_->host_name_seen = host_name_seen_;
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
  state_->started = true;
  if (avahi_threaded_poll_start(state_->poll) != 0) {
    *why = "the Avahi thread could not start";
    return false;
  }
  return true;
}

}  // namespace korval::server
