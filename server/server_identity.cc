// SPDX-License-Identifier: MIT
#include "server/server_identity.h"

#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "server/scanner_icon.h"

namespace korval::server {

namespace {

// This server's namespace for name-based UUIDs (itself a random UUID, fixed
// once: changing it would change every server's identity).
constexpr const char* kNamespace = "3c1f7a52-8e0d-4b6a-9f27-5d84c0b1e6a9";

std::string Text(const uuid_t uuid) {
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

// A machine identity as systemd writes it: 32 hex digits (a UUID's form is
// taken too).
bool ReadIdentity(const std::string& path, std::string* id) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  std::string digits;
  for (char c : line) {
    if (c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // All zeros is systemd's "not yet initialised".
  if (digits.size() != 32 || digits.find_first_not_of('0') == std::string::npos) return false;
  *id = digits;
  return true;
}

bool MakeFolders(const std::string& file) {
  for (std::size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
    if (mkdir(file.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string RandomUuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  return Text(uuid);
}

std::string NameUuid(std::string_view name) {
  uuid_t space;
  uuid_parse(kNamespace, space);
  uuid_t uuid;
  uuid_generate_sha1(uuid, space, name.data(), name.size());
  return Text(uuid);
}

bool MachineIdentity(const std::vector<std::string>& id_files, const std::string& state_file, std::string* id,
                     std::string* error) {
  for (const std::string& file : id_files) {
    if (ReadIdentity(file, id)) return true;
  }
  if (ReadIdentity(state_file, id)) return true;
  std::string fresh = RandomUuid();
  errno = 0;
  std::string temporary = state_file + ".new";
  {
    std::ofstream out;
    if (MakeFolders(state_file)) out.open(temporary, std::ios::trunc);
    out << fresh << '\n';
    out.close();
    if (!out || std::rename(temporary.c_str(), state_file.c_str()) != 0) {
      *error = "no machine identity (/etc/machine-id) and none can be kept in " + state_file + ": " +
               std::strerror(errno != 0 ? errno : EIO);
      std::remove(temporary.c_str());
      return false;
    }
  }
  return ReadIdentity(state_file, id);
}

std::string DefaultStateFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/korval/machine-id";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && home[0] == '/' ? home : "/tmp") + "/.local/state/korval/machine-id";
}

ServerIdentity IdentityOf(std::string_view machine_id, std::string_view device_key) {
  ServerIdentity identity;
  identity.uuid = NameUuid(std::string(machine_id) + '\n' + std::string(device_key));
  identity.serial_number = "KV";
  for (char c : identity.uuid) {
    if (c != '-' && identity.serial_number.size() < 12) {
      identity.serial_number += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return identity;
}

escl::TxtLinks LinksOf(const std::string& address, std::uint16_t port, bool tls) {
  std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  if (address == "0.0.0.0" || address == "::") {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') host = std::string(name) + ".local";
  }
  const std::string base = std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port);
  escl::TxtLinks links;
  links.representation = base + kIconPath;
  links.admin_url = base + "/";
  return links;
}

}  // namespace korval::server
