// SPDX-License-Identifier: MIT
#include "server/socket_progress.h"

#include <netinet/in.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace korval::server {

bool ReadSocketProgress(int fd, SocketProgress* progress) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
  int queued = 0;
  if (ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return false;
  progress->acked = info.tcpi_bytes_acked;
  progress->queued = static_cast<std::uint64_t>(queued);
  return true;
}

}  // namespace korval::server
