// SPDX-License-Identifier: MIT
// Every limit of the eSCL server in one place, so that the attack surface can
// be checked at a glance. The HTTP layer applies the connection limits; the
// settings parser applies the document limits itself as well, so that it is
// safe on its own.
#ifndef KORVAL_ESCL_LIMITS_H_
#define KORVAL_ESCL_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace korval::escl {

// Request bodies (a ScanSettings document is well under 2 KiB).
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// Memory per connection for the request line, the headers and the first
// body bytes: longer headers are refused with 431 by the HTTP layer.
constexpr std::size_t kConnectionMemoryBytes = 32 * 1024;
// Simultaneous connections overall and from one address. The server runs
// an event loop, so an idle connection costs a socket and its memory above,
// not a thread; one address cannot take more than a fifth of the places.
constexpr unsigned kMaxConnections = 512;
constexpr unsigned kMaxConnectionsPerAddress = 96;
// A connection that sends or accepts nothing for this long is closed.
constexpr unsigned kIdleTimeoutSeconds = 30;
// A request's line, headers and body must arrive within this time of the
// connection's start or of the previous reply, however slowly they drip.
constexpr unsigned kRequestDeadlineSeconds = 10;

// The jobs' own limits (how many are kept, the time-out of a client that
// went away) are the job owner's: server/job_limits.h.
// Memory for a job's pages: the scanning thread keeps at most two pages
// ahead of the transfers, so three pages are held at once at most; a job
// whose three pages would need more stores them in segment files in the
// server's private folder instead.
constexpr std::uint64_t kMaxJobMemoryBytes = 256ull * 1024 * 1024;

// Numbers in a ScanSettings document: a region is at most 100 inches in
// 1/300 inch, a resolution at most 9600 dpi. Larger values are refused as
// malformed before they meet the device's own limits.
constexpr std::uint32_t kMaxRegionUnits = 300 * 100;
constexpr std::uint32_t kMaxResolution = 9600;
// Elements below the ScanSettings root, at any depth.
constexpr std::size_t kMaxSettingsElements = 256;

}  // namespace korval::escl

#endif  // KORVAL_ESCL_LIMITS_H_
