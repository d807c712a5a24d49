// SPDX-License-Identifier: MIT
// Who a server is to its clients: UUIDs (lower-case 8-4-4-4-12, as eSCL
// writes them) made by libuuid, the machine's identity, and the UUID and
// serial number of one device served on one machine. Clients tell scanners
// apart by UUID, so it stays the same across restarts and differs between
// machines and between devices.
#ifndef KORVAL_SERVER_SERVER_IDENTITY_H_
#define KORVAL_SERVER_SERVER_IDENTITY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "escl/txt_record.h"

namespace korval::server {

// A random (version 4) UUID, for a job.
std::string RandomUuid();

// A name-based (version 5, SHA-1) UUID of `name` in this server's namespace:
// the same name always gives the same UUID.
std::string NameUuid(std::string_view name);

// The machine's identity: the first of `id_files` that holds one (systemd's
// /etc/machine-id, D-Bus's copy), else a random one generated once and kept
// in `state_file` (its folders are made). False with `*error` when none can
// be read or kept.
bool MachineIdentity(const std::vector<std::string>& id_files, const std::string& state_file, std::string* id,
                     std::string* error);

// Where MachineIdentity keeps a generated identity:
// $XDG_STATE_HOME/korval/machine-id, or ~/.local/state/korval/machine-id.
std::string DefaultStateFile();

struct ServerIdentity {
  std::string uuid;
  std::string serial_number;  // "KV" and ten hex digits of the UUID
};

// The identity of the device named by `device_key` (its file, its port) on
// the machine `machine_id`.
ServerIdentity IdentityOf(std::string_view machine_id, std::string_view device_key);

// What the TXT record links to for a server listening on `address` and
// `port`: the icon and the page at "/". A wildcard address (0.0.0.0, ::)
// names the host as HOSTNAME.local, as mDNS resolves it.
escl::TxtLinks LinksOf(const std::string& address, std::uint16_t port, bool tls = false);

}  // namespace korval::server

#endif  // KORVAL_SERVER_SERVER_IDENTITY_H_
