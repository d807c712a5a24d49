// SPDX-License-Identifier: MIT
// Every limit of the WS-Scan and WS-Discovery readers in one place. The
// readers apply them themselves, so that they are safe on their own; the
// HTTP layer's connection limits are eSCL's (escl/limits.h).
#ifndef KORVAL_WSD_LIMITS_H_
#define KORVAL_WSD_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace korval::wsd {

// A SOAP request (a CreateScanJob with a full ticket is about 3 KiB); a
// WS-Discovery datagram fits one UDP packet.
constexpr std::size_t kMaxEnvelopeBytes = 64 * 1024;
constexpr std::size_t kMaxDatagramBytes = 32 * 1024;
// Elements in the whole envelope, and how deeply they nest (a scan ticket
// is 7 deep below the envelope).
constexpr std::size_t kMaxElements = 512;
constexpr std::size_t kMaxDepth = 24;
// A header value (an address, a message id) and a token (JobToken, a
// format name) are short; longer ones are refused, never cut.
constexpr std::size_t kMaxHeaderValueBytes = 2048;
constexpr std::size_t kMaxTokenBytes = 256;
// Names asked for in one GetScannerElements or GetJobElements.
constexpr std::size_t kMaxRequestedElements = 16;
// Numbers in a scan ticket: a region is at most 100 inches in 1/1000 inch,
// a resolution at most 9600 dpi, ImagesToTransfer at most 10000 (0: all
// the feeder holds).
constexpr std::uint32_t kMaxRegionUnits = 1000 * 100;
constexpr std::uint32_t kMaxResolution = 9600;
constexpr std::uint32_t kMaxImagesToTransfer = 10000;

}  // namespace korval::wsd

#endif  // KORVAL_WSD_LIMITS_H_
